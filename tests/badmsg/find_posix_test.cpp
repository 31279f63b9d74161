#include "badmsg/find.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "badmsg/exit_codes.h"
#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::write_file;

class FindPosixTest : public testing_support::TempDirTest {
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

// A link is an entry like any other, whether or not it leads anywhere.
TEST_F(FindPosixTest, FindsLinksDanglingOrNot) {
  std::filesystem::create_directory("bad");
  write_file("bad/1.MSG", "");
  std::filesystem::create_symlink("nowhere", "bad/gone.msg");
  std::filesystem::create_symlink("1.MSG", "bad/link.Msg");
  const std::map<std::string, int> expected = {
      {"1.MSG", 1}, {"gone.msg", 1}, {"link.Msg", 1}};
  EXPECT_EQ(found("bad/*.MSG"), expected);
}

}  // namespace
