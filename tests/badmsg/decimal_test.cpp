/*
 * Tests read_decimal. It skips leading whitespace and reads digits from pos, capping at the 32-bit
 * maximum; when no digit is found it leaves value and pos untouched.
 */
#include "badmsg/decimal.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadDecimalTest, Cases) {
  struct Case {
    const char* text;
    bool read;
    std::uint32_t value;
    std::size_t end;  // pos after the call
  };
  // value starts at 77 so an untouched value shows. "  " leaves pos at 0 although the blanks were
  // skipped, and a sign counts as no digit.
  const Case cases[] = {
      {"12.MSG", true, 12, 2},
      {"0012.MSG", true, 12, 4},
      {" \t\r\n\v\f7abc", true, 7, 7},
      {"4294967295", true, 4294967295u, 10},
      // Too big for 32 bits: the highest value, never a wrapped one.
      {"4294967296", true, 4294967295u, 10},
      {"99999999999999999999999", true, 4294967295u, 23},
      {"readme.MSG", false, 77, 0},
      {"", false, 77, 0},
      {"  ", false, 77, 0},
      {"-5.MSG", false, 77, 0},
      {"+5.MSG", false, 77, 0},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    std::uint32_t value = 77;
    EXPECT_EQ(badmsg::read_decimal(c.text, pos, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

TEST(ReadDecimalTest, StartsAtPos) {
  std::size_t pos = 2;
  std::uint32_t value = 0;
  EXPECT_TRUE(badmsg::read_decimal("2:5020/1", pos, value));
  EXPECT_EQ(value, 5020u);
  EXPECT_EQ(pos, 6u);
}

}  // namespace
