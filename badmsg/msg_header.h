// The 190-byte header of a stored message file, followed in the file by the
// NUL-ended message text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace badmsg {

// The sender and addressee name of every message dunmoc writes: cleaning
// knows its messages by it.
constexpr char kMarker[] = "Dunmoc";

// Text fields hold their text and NUL bytes up to the full size; the 16-bit
// fields are unsigned little-endian.
constexpr std::size_t kNameSize = 36;
constexpr std::size_t kSubjectSize = 72;
constexpr std::size_t kDateTimeSize = 20;

constexpr std::size_t kFromNameOffset = 0;
constexpr std::size_t kToNameOffset = kFromNameOffset + kNameSize;
constexpr std::size_t kSubjectOffset = kToNameOffset + kNameSize;
constexpr std::size_t kDateTimeOffset = kSubjectOffset + kSubjectSize;
constexpr std::size_t kTimesReadOffset = kDateTimeOffset + kDateTimeSize;
constexpr std::size_t kDestNodeOffset = kTimesReadOffset + 2;
constexpr std::size_t kOrigNodeOffset = kDestNodeOffset + 2;
constexpr std::size_t kCostOffset = kOrigNodeOffset + 2;
constexpr std::size_t kOrigNetOffset = kCostOffset + 2;
constexpr std::size_t kDestNetOffset = kOrigNetOffset + 2;
constexpr std::size_t kDestZoneOffset = kDestNetOffset + 2;
constexpr std::size_t kOrigZoneOffset = kDestZoneOffset + 2;
constexpr std::size_t kDestPointOffset = kOrigZoneOffset + 2;
constexpr std::size_t kOrigPointOffset = kDestPointOffset + 2;
constexpr std::size_t kReplyToOffset = kOrigPointOffset + 2;
constexpr std::size_t kAttributeOffset = kReplyToOffset + 2;
constexpr std::size_t kNextReplyOffset = kAttributeOffset + 2;
constexpr std::size_t kHeaderSize = kNextReplyOffset + 2;

static_assert(kToNameOffset == 36 && kSubjectOffset == 72 &&
              kDateTimeOffset == 144);
static_assert(kTimesReadOffset == 164 && kDestNodeOffset == 166 &&
              kOrigNodeOffset == 168 && kCostOffset == 170 &&
              kOrigNetOffset == 172 && kDestNetOffset == 174 &&
              kDestZoneOffset == 176 && kOrigZoneOffset == 178 &&
              kDestPointOffset == 180 && kOrigPointOffset == 182 &&
              kReplyToOffset == 184 && kAttributeOffset == 186 &&
              kNextReplyOffset == 188);
static_assert(kHeaderSize == 190);

struct MsgHeader {
  std::string from_name;  // at most kNameSize - 1 characters are kept
  std::string to_name;
  std::string subject;    // at most kSubjectSize - 1
  std::string date_time;  // at most kDateTimeSize - 1
  std::uint16_t times_read = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t dest_zone = 0;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_point = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attribute = 0;
  std::uint16_t next_reply = 0;
};

// Appends the kHeaderSize bytes of `header` to `out`. A text too long for
// its field is cut so that at least one NUL ends it.
void encode_header(const MsgHeader& header, std::string& out);

// The date of a message, such as "Sun 12 Aug 01 01:27" (the seconds are
// dropped). Precondition: every field of `time` lies in its range.
std::string format_date_time(const platform::LocalTime& time);

}  // namespace badmsg
