// Type-2 mail packets as tossers write and read them: a 58-byte header,
// the packed messages one after another, and two NUL bytes at the end. The
// tests build the packets they pack and send, and read the packets a
// tosser exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace interop {

// Header fields, 16-bit little-endian unless noted.
constexpr std::size_t kOrigNodeAt = 0;
constexpr std::size_t kDestNodeAt = 2;
constexpr std::size_t kYearAt = 4;
constexpr std::size_t kMonthAt = 6;  // 0 for January
constexpr std::size_t kDayAt = 8;
constexpr std::size_t kHourAt = 10;
constexpr std::size_t kMinuteAt = 12;
constexpr std::size_t kSecondAt = 14;
constexpr std::size_t kBaudAt = 16;
constexpr std::size_t kPacketTypeAt = 18;
constexpr std::size_t kOrigNetAt = 20;
constexpr std::size_t kDestNetAt = 22;
constexpr std::size_t kProductCodeAt = 24;  // one byte, then the revision
constexpr std::size_t kPasswordAt = 26;     // 8 bytes, NUL-padded
constexpr std::size_t kPasswordSize = 8;
constexpr std::size_t kQOrigZoneAt = 34;
constexpr std::size_t kQDestZoneAt = 36;
constexpr std::size_t kPacketHeaderSize = 58;
static_assert(kPasswordAt + kPasswordSize == kQOrigZoneAt);

// A packed message: seven 16-bit fields from its type on, a 20-byte date,
// then the addressee, sender, subject and text, each ended by NUL.
constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kPackedMessageType = 2;
constexpr std::size_t kPackedFieldsSize = 14;
constexpr std::size_t kPackedDateSize = 20;

struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
};

struct PackedMessage {
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t attribute = 0;
  std::uint16_t cost = 0;
  std::string date_time;  // up to 19 characters; the field is NUL-padded
  std::string to_name;
  std::string from_name;
  std::string subject;
  std::string text;  // lines ended by CR, without the final NUL
};

struct Packet {
  FtnAddress orig;
  FtnAddress dest;
  std::vector<PackedMessage> messages;
};

// The bytes of `packet`, dated 12 Dec 2026 21:04:00, without a password.
std::string encode_packet(const Packet& packet);

// Reads a packet. Returns "" with `packet` filled, or what is wrong with
// the bytes.
std::string decode_packet(const std::string& bytes, Packet& packet);

// An echomail message of `area` to All, packed for the node `to`, from
// the node `from` (its origin, SEEN-BY and PATH), with `body` as its text.
PackedMessage echomail(const std::string& area, FtnAddress from, FtnAddress to,
                       const std::string& subject, const std::string& body);

}  // namespace interop
