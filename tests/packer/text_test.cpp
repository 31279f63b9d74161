#include "packer/text.h"

#include <gtest/gtest.h>

namespace {

using packer::cut_line_end;
using packer::split_words;

TEST(TextTest, CutLineEnd) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"abc\r\n", "abc"}, {"abc\n", "abc"}, {"a\rb\n", "a"},
      {"abc", "abc"},     {"\r\nabc", ""},  {"", ""},
  };
  for (Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(cut_line_end(text), c.expected.size()) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(TextTest, JoinPath) {
  EXPECT_EQ(packer::join_path("out/node", '\0', ".DLO"), "out/node.DLO");
  EXPECT_EQ(packer::join_path("out/node", '.', "BSY"), "out/node.BSY");
  EXPECT_EQ(packer::join_path("", '.', ""), ".");
}

TEST(TextTest, SplitWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(split_words("  call\tpelgrin  a b\t\t", packer::kBlanks),
            (Words{"call", "pelgrin", "a", "b"}));
  EXPECT_EQ(split_words(" \t ", packer::kBlanks), Words{});
  EXPECT_EQ(split_words("", packer::kBlanks), Words{});
  EXPECT_EQ(split_words("mv\t-f  x", " "), (Words{"mv\t-f", "x"}));
}

}  // namespace
