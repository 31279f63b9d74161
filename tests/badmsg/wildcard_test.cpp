#include "badmsg/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WildcardMatchTest, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    int expected;
  };
  const Case cases[] = {
      // Keyword lines: a prefix in any letter case, line end included.
      {"ADDRESS 1:2/3\r\n", "Address*", 0},
      {"Addres", "Address*", -1},
      {"Adress 1", "Address*", 1},
      {"  Address 1:2/3", "Address*", 1},
      {"BadAreaPath x", "BadArea*", 0},
      {"abc", "a?c", 0},
      {"ac", "a?c", -1},
      {"abc", "*b", -1},
      {"abcd", "a*c", -1},
      {"", "*", 0},
      {"", "", 0},
      {"a", "", 1},
      {"", "a", -1},
      {"abc", "a**c", 0},
      {"abc", "abc", 0},
      {"abcd", "abc", 1},
      // Message names: the extension in any case, nothing after it.
      {"12.MSG", "*.MSG", 0},
      {"12.msg", "*.MSG", 0},
      {"a.b.Msg", "*.msg", 0},
      {"12.MSGX", "*.MSG", -1},
      {"12MSG", "*.MSG", -1},
      {".MSG", "*.MSG", 0},
      // Only A to Z are folded; other bytes compare as they are.
      {"\xC4", "\xE4", 1},
      {"[", "{", 1},
      {"@", "`", 1},
      {"\xFF", "?", 0},
      {nullptr, "*", -1},
      {"abc", nullptr, -1},
  };
  for (const Case& c : cases) {
    std::string row = std::string("text \"") + (c.text ? c.text : "(null)") +
                      "\" pattern \"" + (c.pattern ? c.pattern : "(null)") +
                      "\"";
    EXPECT_EQ(badmsg::wildcard_match(c.text, c.pattern), c.expected) << row;
    EXPECT_EQ(badmsg::wildcard_matches(c.text, c.pattern), c.expected == 0)
        << row;
  }
}

}  // namespace
