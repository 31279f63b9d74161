/*
 * Lays out a message header as kHeaderSize raw bytes. encode_header fills a stack buffer field by
 * field at the offsets from msg_header.h, writing text with put_text and numbers with put_u16, and
 * then appends the whole buffer. format_date_time builds the date text that make_header stores in
 * the date field.
 */
#include "badmsg/msg_header.h"

#include <cstring>

namespace badmsg {

namespace {

void put_text(char* header, std::size_t offset, std::size_t size,
              const std::string& text) {
  // A text of size bytes or more keeps size - 1 of them. The memset clears the rest, so a 40-byte
  // name in a 36-byte field keeps 35 bytes and one NUL.
  std::size_t length = text.size() < size ? text.size() : size - 1;
  std::memcpy(header + offset, text.data(), length);
  std::memset(header + offset + length, 0, size - length);
}

void put_u16(char* header, std::size_t offset, std::uint16_t value) {
  header[offset] = static_cast<char>(value & 0xFF);
  // Low byte first: 0x1234 is stored as 0x34, then 0x12.
  header[offset + 1] = static_cast<char>(value >> 8);
}

void put_two_digits(std::string& out, int value) {
  // Only the last two digits are written: 7 gives "07" and 123 gives "23".
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

void encode_header(const MsgHeader& header, std::string& out) {
  char bytes[kHeaderSize];
  put_text(bytes, kFromNameOffset, kNameSize, header.from_name);
  put_text(bytes, kToNameOffset, kNameSize, header.to_name);
  put_text(bytes, kSubjectOffset, kSubjectSize, header.subject);
  put_text(bytes, kDateTimeOffset, kDateTimeSize, header.date_time);
  put_u16(bytes, kTimesReadOffset, header.times_read);
  put_u16(bytes, kDestNodeOffset, header.dest_node);
  put_u16(bytes, kOrigNodeOffset, header.orig_node);
  put_u16(bytes, kCostOffset, header.cost);
  put_u16(bytes, kOrigNetOffset, header.orig_net);
  put_u16(bytes, kDestNetOffset, header.dest_net);
  put_u16(bytes, kDestZoneOffset, header.dest_zone);
  put_u16(bytes, kOrigZoneOffset, header.orig_zone);
  put_u16(bytes, kDestPointOffset, header.dest_point);
  put_u16(bytes, kOrigPointOffset, header.orig_point);
  put_u16(bytes, kReplyToOffset, header.reply_to);
  put_u16(bytes, kAttributeOffset, header.attribute);
  put_u16(bytes, kNextReplyOffset, header.next_reply);
  out.append(bytes, kHeaderSize);
}

std::string format_date_time(const platform::LocalTime& time) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed",
                                       "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr",
                                          "May", "Jun", "Jul", "Aug",
                                          "Sep", "Oct", "Nov", "Dec"};
  std::string text = kDays[time.weekday];
  text.push_back(' ');
  put_two_digits(text, time.day);
  text.push_back(' ');
  // The tables are indexed with month counting from 1 and weekday counting from 0 for Sunday.
  text.append(kMonths[time.month - 1]);
  text.push_back(' ');
  put_two_digits(text, time.year % 100);
  text.push_back(' ');
  put_two_digits(text, time.hour);
  text.push_back(':');
  put_two_digits(text, time.minute);
  return text;
}

}  // namespace badmsg
