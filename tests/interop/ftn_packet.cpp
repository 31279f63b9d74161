/*
 * Encodes and decodes type-2 packets in memory. encode_packet lays down the fixed header with
 * put_u16 and appends each message with append_u16 and NUL-ended strings. decode_packet walks the
 * same layout back with get_u16 and read_string, and stops at a zero message type. echomail builds
 * message text with an AREA line, origin, SEEN-BY and PATH. All 16-bit values are little-endian,
 * low byte first.
 */
#include "tests/interop/ftn_packet.h"

namespace interop {

namespace {

// Overwrites two bytes already in `out`; the caller must have sized it first, as encode_packet
// does for the header.
void put_u16(std::string& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>(value >> 8);
}

void append_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Each byte goes through unsigned char first, so a high byte such as 0xFF does not sign-extend
// into the result.
std::uint16_t get_u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1])
                                        << 8);
}

// Reads a NUL-ended string at `at` of at most `limit` characters and moves
// past its NUL. Returns false when no NUL comes in time.
bool read_string(const std::string& bytes, std::size_t& at, std::size_t limit,
                 std::string& out) {
  std::size_t end = bytes.find('\0', at);
  // The limit counts characters before the NUL: with limit 35, a 35-character name passes and a
  // 36-character one fails.
  if (end == std::string::npos || end - at > limit) return false;
  out = bytes.substr(at, end - at);
  at = end + 1;
  return true;
}

}  // namespace

std::string encode_packet(const Packet& packet) {
  // The header starts as 58 zero bytes, so fields that are never set, such as baud and password,
  // stay zero.
  std::string out(kPacketHeaderSize, '\0');
  put_u16(out, kOrigNodeAt, packet.orig.node);
  put_u16(out, kDestNodeAt, packet.dest.node);
  put_u16(out, kYearAt, 2026);
  // The month field counts from zero, as the header constants say.
  put_u16(out, kMonthAt, 11);
  put_u16(out, kDayAt, 12);
  put_u16(out, kHourAt, 21);
  put_u16(out, kMinuteAt, 4);
  put_u16(out, kSecondAt, 0);
  put_u16(out, kPacketTypeAt, kPacketType);
  put_u16(out, kOrigNetAt, packet.orig.net);
  put_u16(out, kDestNetAt, packet.dest.net);
  out[kProductCodeAt] = static_cast<char>(0xFE);  // no registered product
  put_u16(out, kQOrigZoneAt, packet.orig.zone);
  put_u16(out, kQDestZoneAt, packet.dest.zone);
  for (const PackedMessage& m : packet.messages) {
    append_u16(out, kPackedMessageType);
    append_u16(out, m.orig_node);
    append_u16(out, m.dest_node);
    append_u16(out, m.orig_net);
    append_u16(out, m.dest_net);
    append_u16(out, m.attribute);
    append_u16(out, m.cost);
    // The date is cut to 19 characters and padded to 20, so the field always ends with at least
    // one NUL; a 19-character date fills all but the last byte.
    std::string date = m.date_time.substr(0, kPackedDateSize - 1);
    date.resize(kPackedDateSize, '\0');
    out += date;
    for (const std::string* text :
         {&m.to_name, &m.from_name, &m.subject, &m.text}) {
      out += *text;
      out.push_back('\0');
    }
  }
  // These two zero bytes read as message type 0, which is where decode_packet stops.
  out.append(2, '\0');
  return out;
}

std::string decode_packet(const std::string& bytes, Packet& packet) {
  // The minimum is the 58-byte header plus the two-byte end mark, 60 bytes in all.
  if (bytes.size() < kPacketHeaderSize + 2) return "shorter than a header";
  if (get_u16(bytes, kPacketTypeAt) != kPacketType) return "not of type 2";
  // The packet is cleared only once the header is accepted; a later error leaves the messages read
  // so far in `packet`.
  packet = Packet();
  packet.orig = {get_u16(bytes, kQOrigZoneAt), get_u16(bytes, kOrigNetAt),
                 get_u16(bytes, kOrigNodeAt)};
  packet.dest = {get_u16(bytes, kQDestZoneAt), get_u16(bytes, kDestNetAt),
                 get_u16(bytes, kDestNodeAt)};
  std::size_t at = kPacketHeaderSize;
  for (;;) {
    if (at + 2 > bytes.size()) return "no end mark";
    std::uint16_t type = get_u16(bytes, at);
    if (type == 0) break;
    if (type != kPackedMessageType)
      return "message of type " + std::to_string(type);
    // The 14 counted bytes start at the type word, so this check covers the six fields plus the
    // 20-byte date.
    if (at + kPackedFieldsSize + kPackedDateSize > bytes.size())
      return "message header cut short";
    PackedMessage m;
    m.orig_node = get_u16(bytes, at + 2);
    m.dest_node = get_u16(bytes, at + 4);
    m.orig_net = get_u16(bytes, at + 6);
    m.dest_net = get_u16(bytes, at + 8);
    m.attribute = get_u16(bytes, at + 10);
    m.cost = get_u16(bytes, at + 12);
    std::string date = bytes.substr(at + kPackedFieldsSize, kPackedDateSize);
    m.date_time = date.substr(0, date.find('\0'));
    at += kPackedFieldsSize + kPackedDateSize;
    // Names are taken only up to 35 characters and subjects up to 71; the text is bounded only by
    // the packet's end.
    if (!read_string(bytes, at, 35, m.to_name) ||
        !read_string(bytes, at, 35, m.from_name) ||
        !read_string(bytes, at, 71, m.subject) ||
        !read_string(bytes, at, bytes.size(), m.text))
      return "message " + std::to_string(packet.messages.size() + 1) +
             " cut short";
    packet.messages.push_back(m);
  }
  return "";
}

PackedMessage echomail(const std::string& area, FtnAddress from, FtnAddress to,
                       const std::string& subject, const std::string& body) {
  PackedMessage m;
  m.orig_node = from.node;
  m.orig_net = from.net;
  m.dest_node = to.node;
  m.dest_net = to.net;
  m.date_time = "12 Dec 26  21:04:00";
  m.to_name = "All";
  m.from_name = "Sysop";
  m.subject = subject;
  const std::string net_node =
      std::to_string(from.net) + "/" + std::to_string(from.node);
  // SEEN-BY and PATH carry only net/node, without the zone that the origin line shows; the PATH
  // line starts with the 0x01 byte.
  m.text = "AREA:" + area + "\r" + body + "\r--- \r * Origin: Test (" +
           std::to_string(from.zone) + ":" + net_node +
           ")\rSEEN-BY: " + net_node +
           "\r\x01"
           "PATH: " +
           net_node + "\r";
  return m;
}

}  // namespace interop
