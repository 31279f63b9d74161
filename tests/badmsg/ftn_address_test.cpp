/*
 * Checks parse_address against a table of texts, each result printed by text_of as
 * zone:net/node.point with any missing part reading as zero.
 */
#include "badmsg/ftn_address.h"

#include <gtest/gtest.h>

#include "tests/badmsg/address_text.h"

namespace {

using badmsg_testing::text_of;

TEST(ParseAddressTest, Cases) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // "5020/1" keeps only 5020 as the zone, a space before the colon stops the parse after the zone,
  // and a net of 99999999999 comes back as 4294967295.
  const Case cases[] = {
      {"2:5020/1", "2:5020/1.0"},
      {"2:5020/100.7", "2:5020/100.7"},
      {"2:5020/100.7\r\n", "2:5020/100.7"},
      {"5020/1", "5020:0/0.0"},
      {"2:5020", "2:5020/0.0"},
      {"2:5020/1.", "2:5020/1.0"},
      {"2:5020/1;comment", "2:5020/1.0"},
      {" 2:\t5020/ 1. 7", "2:5020/1.7"},
      {"2 :5020/1", "2:0/0.0"},
      {"", "0:0/0.0"},
      {"area", "0:0/0.0"},
      {"70000:99999999999/65537.3", "70000:4294967295/65537.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(badmsg::parse_address(c.text)), c.expected) << c.text;
}

}  // namespace
