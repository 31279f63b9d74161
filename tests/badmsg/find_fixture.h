// What the tests of the directory scan share on every OS: every name a
// scan yields, counted.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "badmsg/find.h"
#include "tests/support/temp_dir.h"

namespace badmsg_testing {

class FindTest : public testing_support::TempDirTest {
 protected:
  // How often each name is found for `pattern`.
  std::map<std::string, int> found(const std::string& pattern) {
    std::map<std::string, int> names;
    badmsg::FindRecord record;
    if (badmsg::find_first(pattern, record) != 0) {
      EXPECT_FALSE(record.search.is_open());
      return names;
    }
    do {
      EXPECT_TRUE(record.search.is_open());
      ++names[record.name];
    } while (badmsg::find_next(record) == 0);
    EXPECT_FALSE(record.search.is_open());
    return names;
  }
};

}  // namespace badmsg_testing
