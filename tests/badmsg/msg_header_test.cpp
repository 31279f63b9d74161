/*
 * Checks encode_header, which appends a fixed-size message header to a string, and
 * format_date_time, which renders a local time as text such as "Sun 12 Aug 01 01:27". The header
 * holds four NUL-padded text fields followed by 16-bit little-endian numbers.
 */
#include "badmsg/msg_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EncodeHeaderTest, EveryFieldAtItsOffset) {
  // Each number field gets two distinct bytes, so a field written at the wrong offset or in the
  // wrong byte order shows up in the comparison.
  badmsg::MsgHeader header;
  header.from_name = "From";
  header.to_name = "To";
  header.subject = "Subject";
  header.date_time = "Sun 12 Aug 01 01:27";
  header.times_read = 0x0102;
  header.dest_node = 0x0304;
  header.orig_node = 0x0506;
  header.cost = 0x0708;
  header.orig_net = 0x090A;
  header.dest_net = 0x0B0C;
  header.dest_zone = 0x0D0E;
  header.orig_zone = 0x0F10;
  header.dest_point = 0x1112;
  header.orig_point = 0x1314;
  header.reply_to = 0x1516;
  header.attribute = 0x1718;
  header.next_reply = 0xFFFE;
  std::string out = "before";
  badmsg::encode_header(header, out);
  ASSERT_EQ(out.size(), 6 + badmsg::kHeaderSize);
  EXPECT_EQ(out.substr(0, 6), "before");
  // The text fields take 36, 36, 72 and 20 bytes, 164 in all. Thirteen 2-byte numbers follow, so
  // the header is 190 bytes.
  const std::string expected =
      "From" + std::string(32, '\0') + "To" + std::string(34, '\0') +
      "Subject" + std::string(65, '\0') + "Sun 12 Aug 01 01:27" +
      std::string(1, '\0') +
      // Little-endian: the low byte first.
      "\x02\x01\x04\x03\x06\x05\x08\x07\x0A\x09\x0C\x0B\x0E\x0D\x10\x0F"
      "\x12\x11\x14\x13\x16\x15\x18\x17\xFE\xFF";
  EXPECT_EQ(out.substr(6), expected);
}

TEST(EncodeHeaderTest, TooLongTextsKeepAClosingNul) {
  badmsg::MsgHeader header;
  header.from_name = std::string(50, 'f');
  header.subject = std::string(72, 's');
  header.date_time = std::string(20, 'd');
  std::string out;
  badmsg::encode_header(header, out);
  ASSERT_EQ(out.size(), badmsg::kHeaderSize);
  // A 50-byte name is cut to 35 bytes so its 36-byte field still ends in NUL; in the same way the
  // subject keeps 71 bytes and the date 19.
  EXPECT_EQ(out.substr(0, 36), std::string(35, 'f') + '\0');
  // The to_name that was left empty makes its whole field NUL.
  EXPECT_EQ(out.substr(36, 36), std::string(36, '\0'));
  EXPECT_EQ(out.substr(72, 72), std::string(71, 's') + '\0');
  EXPECT_EQ(out.substr(144, 20), std::string(19, 'd') + '\0');
  // Number fields that were not set encode as zero, filling the last 26 bytes with NUL.
  EXPECT_EQ(out.substr(164), std::string(26, '\0'));
}

TEST(FormatDateTimeTest, Cases) {
  struct Case {
    platform::LocalTime
        time;  // year, month, day, weekday, hour, minute, second
    const char* expected;
  };
  // Weekday counts from 0 for Sunday, and the year prints as its last two digits, so 2107 gives
  // 07. Seconds are dropped. Between them the rows use all seven day names and all twelve month
  // names.
  const Case cases[] = {
      {{2001, 8, 12, 0, 1, 27, 36}, "Sun 12 Aug 01 01:27"},
      {{2000, 1, 1, 6, 0, 0, 0}, "Sat 01 Jan 00 00:00"},
      {{1999, 12, 31, 5, 23, 59, 59}, "Fri 31 Dec 99 23:59"},
      {{2026, 2, 9, 1, 9, 5, 0}, "Mon 09 Feb 26 09:05"},
      {{2107, 3, 17, 2, 12, 30, 0}, "Tue 17 Mar 07 12:30"},
      {{2024, 4, 3, 3, 8, 0, 0}, "Wed 03 Apr 24 08:00"},
      {{2024, 5, 2, 4, 10, 10, 0}, "Thu 02 May 24 10:10"},
      {{2024, 6, 7, 5, 0, 1, 0}, "Fri 07 Jun 24 00:01"},
      {{2024, 7, 4, 4, 0, 0, 0}, "Thu 04 Jul 24 00:00"},
      {{2024, 9, 1, 0, 0, 0, 0}, "Sun 01 Sep 24 00:00"},
      {{2024, 10, 1, 2, 0, 0, 0}, "Tue 01 Oct 24 00:00"},
      {{2024, 11, 1, 5, 0, 0, 0}, "Fri 01 Nov 24 00:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(badmsg::format_date_time(c.time), c.expected) << c.expected;
}

}  // namespace
