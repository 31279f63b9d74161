/*
 * Writes one empty echo message into the bad-mail directory. next_message_number scans the message
 * files for the highest leading number. write_message_file gathers the header from make_header and
 * the text from message_text into one buffer, then creates the file, moving on to later numbers
 * while the name exists. The scan and the names both use message_extension, so their letter case
 * agrees.
 */
#include "badmsg/write_message.h"

#include <cerrno>
#include <limits>

#include "badmsg/decimal.h"
#include "badmsg/exit_codes.h"
#include "badmsg/find.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace badmsg {

namespace {

constexpr std::uint32_t kLastNumber = std::numeric_limits<std::uint32_t>::max();

// Room for the message text with a usual area tag, so that the file's bytes
// are gathered without growing the buffer; a longer tag still fits.
constexpr std::size_t kExpectedTextSize = 256;

// Header fields hold 16 bits, so only the low half of an address part is kept: 70000 becomes 4464.
std::uint16_t low16(std::uint32_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

int report_write_error(const std::string& path, int error) {
  platform::text_stdout().write("Error writing file " + path + " (code " +
                                std::to_string(error) + ")");
  return kExitWriteFailed;
}

}  // namespace

MsgHeader make_header(const WriterSettings& settings,
                      const platform::LocalTime& time) {
  MsgHeader header;
  header.from_name = kMarker;
  header.to_name = kMarker;
  header.subject = "Autocreate message for orvane";
  header.date_time = format_date_time(time);
  header.dest_node = low16(settings.destination.node);
  header.orig_node = low16(settings.origin.node);
  header.orig_net = low16(settings.origin.net);
  header.dest_net = low16(settings.destination.net);
  header.dest_zone = low16(settings.destination.zone);
  header.orig_zone = low16(settings.origin.zone);
  header.dest_point = low16(settings.destination.point);
  header.orig_point = low16(settings.origin.point);
  return header;
}

std::string message_text(const WriterSettings& settings) {
  const FtnAddress& from = settings.origin;
  auto n = [](std::uint32_t value) { return std::to_string(value); };
  std::string text;
  // Control lines start with byte 0x01. It is written as a separate literal because "\x01F" would
  // read F as a hex digit.
  if (from.point != 0)
    text +=
        "\x01"
        "FMPT " +
        n(from.point) + "\r";
  if (settings.destination.point != 0)
    text +=
        "\x01"
        "TOPT " +
        n(settings.destination.point) + "\r";
  // Lines end with CR; an unset tag leaves "AREA:" with nothing after it.
  text += "AREA:" + settings.area_tag.value_or("") +
          "\r\rEmpty message\r\r--- Dunmoc V00.00\r";
  text += " * Origin: Empty (" + n(from.zone) + ":" + n(from.net) + "/" +
          n(from.node) + "." + n(from.point) + ")\r";
  text += "SEEN-BY: " + n(from.net) + "/" + n(from.node) + "\r";
  text +=
      "\x01"
      "PATH: " +
      n(from.net) + "/" + n(from.node) + "\r";
  text.push_back('\0');
  return text;
}

std::string message_path(const WriterSettings& settings, std::uint32_t number) {
  return path_in_bad_area(
      settings, std::to_string(number) + "." + message_extension(settings));
}

std::uint32_t next_message_number(const std::string& pattern) {
  FindRecord scan;
  if (find_first(pattern, scan) != 0) return kFirstNumber;
  std::uint32_t highest = kFirstNumber;
  do {
    std::size_t pos = 0;
    std::uint32_t number = 0;
    // Only a leading number counts: "17.MSG" gives 17, and a name without leading digits is passed
    // over.
    if (read_decimal(scan.name, pos, number) && number > highest)
      highest = number;
  } while (find_next(scan) == 0);
  // When 17 is the highest number and it exceeds kFirstNumber, the result is 18; kLastNumber has
  // no successor.
  return highest == kLastNumber ? kNoNumberLeft : highest + 1;
}

int write_message_file(const WriterSettings& settings, std::uint32_t number) {
  std::string contents;
  contents.reserve(kHeaderSize + kExpectedTextSize);
  encode_header(make_header(settings, platform::local_now()), contents);
  contents += message_text(settings);
  for (;;) {
    if (number == kNoNumberLeft)
      return report_write_error(message_path(settings, kLastNumber), EOVERFLOW);
    std::string path = message_path(settings, number);
    // The area robot acts on every message it finds: one cut short by a
    // crash or a full disk must never show under its name, and one
    // reported written must survive a power cut.
    platform::Status status = platform::file_create_durable(path, contents);
    if (status.outcome == platform::Outcome::Exists) {
      // Another writer took this number after our scan: its message stays.
      number = number == kLastNumber ? kNoNumberLeft : number + 1;
      continue;
    }
    if (!status.ok()) return report_write_error(path, status.code);
    return kExitDone;
  }
}

int write_empty_message(const WriterSettings& settings,
                        const std::string& pattern) {
  // The number comes from a scan made now; if another writer takes it first, the retry loop moves
  // on.
  return write_message_file(settings, next_message_number(pattern));
}

}  // namespace badmsg
