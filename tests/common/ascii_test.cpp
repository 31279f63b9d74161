/*
 * Checks the ASCII-only text helpers: case mapping changes only A to Z and a to z, case-blind
 * comparison follows the same rule, and split_words splits on any character of the given set and
 * drops empty words.
 */
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each neighbour of the letter ranges is its own case: '[' and '{' are 32 apart like 'Z' and 'z',
// so adding or subtracting 32 blindly would pair them.
TEST(AsciiTest, CaseFoldingTouchesOnlyAsciiLetters) {
  struct Case {
    char c, lower, upper, other;
  } cases[] = {
      {'a', 'a', 'A', 'A'}, {'Z', 'z', 'Z', 'z'},
      {'@', '@', '@', '@'}, {'[', '[', '[', '['},
      {'`', '`', '`', '`'}, {'{', '{', '{', '{'},
      {'0', '0', '0', '0'}, {'\xc4', '\xc4', '\xc4', '\xc4'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii::to_lower(c.c), c.lower) << c.c;
    EXPECT_EQ(ascii::to_upper(c.c), c.upper) << c.c;
    EXPECT_EQ(ascii::other_case(c.c), c.other) << c.c;
  }
}

TEST(AsciiTest, EqualIgnoringCase) {
  EXPECT_TRUE(ascii::equal_ignoring_case("CaLl", "call"));
  EXPECT_FALSE(ascii::equal_ignoring_case("call", "cal"));
  // These bytes differ by 0x20 like a letter pair, but they are not ASCII letters, so they stay
  // unequal.
  EXPECT_FALSE(ascii::equal_ignoring_case("\xc4", "\xe4"));
  EXPECT_FALSE(ascii::equal_ignoring_case("[", "{"));
}

TEST(AsciiTest, SplitWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(ascii::split_words("  call\tpelgrin  a b\t\t", ascii::kBlanks),
            (Words{"call", "pelgrin", "a", "b"}));
  EXPECT_EQ(ascii::split_words(" \t ", ascii::kBlanks), Words{});
  EXPECT_EQ(ascii::split_words("", ascii::kBlanks), Words{});
  // With only a space as separator, the tab stays inside the word.
  EXPECT_EQ(ascii::split_words("mv\t-f  x", " "), (Words{"mv\t-f", "x"}));
}

}  // namespace
