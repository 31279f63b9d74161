/*
 * Checks the text helpers: cut_line_end cuts a line at its first CR or LF and returns the length
 * left, and join_path puts a separator between two parts unless that separator is NUL.
 */
#include "packer/text.h"

#include <gtest/gtest.h>

namespace {

using packer::cut_line_end;

TEST(TextTest, CutLineEnd) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"abc\r\n", "abc"}, {"abc\n", "abc"}, {"a\rb\n", "a"},
      {"abc", "abc"},     {"\r\nabc", ""},  {"", ""},
  };
  for (Case& c : cases) {
    std::string text = c.text;
    // For "a\rb\n" the cut falls at the CR, so the text left is "a" and the size returned is 1.
    EXPECT_EQ(cut_line_end(text), c.expected.size()) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(TextTest, JoinPath) {
  EXPECT_EQ(packer::join_path("out/node", '\0', ".DLO"), "out/node.DLO");
  EXPECT_EQ(packer::join_path("out/node", '.', "BSY"), "out/node.BSY");
  EXPECT_EQ(packer::join_path("", '.', ""), ".");
}

}  // namespace
