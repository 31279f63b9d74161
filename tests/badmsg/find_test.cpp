#include "badmsg/find.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "badmsg/exit_codes.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::write_file;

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

TEST_F(FindTest, FindsEveryKindOfEntryWhateverItsCase) {
  std::filesystem::create_directory("bad");
  write_file("bad/1.MSG", "");
  write_file("bad/2.msg", "");
  write_file("bad/3.Msg", "");
  write_file("bad/.MSG", "");
  std::filesystem::create_directory("bad/sub.MSG");
  std::filesystem::create_symlink("nowhere", "bad/gone.msg");
  write_file("bad/4.MSG.bak", "");
  write_file("bad/MSG", "");
  write_file("bad/5.txt", "");
  const std::map<std::string, int> expected = {{"1.MSG", 1},   {"2.msg", 1},
                                               {"3.Msg", 1},   {".MSG", 1},
                                               {"sub.MSG", 1}, {"gone.msg", 1}};
  EXPECT_EQ(found("bad/*.MSG"), expected);
  EXPECT_EQ(found("bad/*.msg"), expected);
  EXPECT_EQ(found(dir() + "/bad/*.MSG"), expected);
  EXPECT_EQ(found("bad/?.txt"), (std::map<std::string, int>{{"5.txt", 1}}));
}

TEST_F(FindTest, NothingFound) {
  std::filesystem::create_directory("empty");
  write_file("empty/1.TXT", "");
  write_file("file", "");
  EXPECT_TRUE(found("empty/*.MSG").empty());
  EXPECT_TRUE(found("missing/*.MSG").empty());
  EXPECT_TRUE(found("file/*.MSG").empty());
  // No directory part: the pattern names no directory to read.
  write_file("1.MSG", "");
  EXPECT_TRUE(found("*.MSG").empty());
}

TEST_F(FindTest, ThousandsOfEntriesAndLongNames) {
  std::filesystem::create_directory("bad");
  std::map<std::string, int> expected;
  for (int i = 1; i <= 3000; ++i) {
    std::string name = std::to_string(i) + ".MSG";
    write_file("bad/" + name, "");
    write_file("bad/" + std::to_string(i) + ".PKT", "");
    expected[name] = 1;
  }
  const std::string long_name = std::string(240, 'n') + ".MSG";
  write_file("bad/" + long_name, "");
  expected[long_name] = 1;
  EXPECT_EQ(found("bad/*.MSG"), expected);
}

// Calls find_next with standard output going to the file `out`; for the
// child of a death test, which shares the test's directory.
void find_next_to_file(badmsg::FindRecord& record, const char* out) {
  if (std::freopen(out, "wb", stdout) == nullptr) std::abort();
  badmsg::find_next(record);
}

TEST_F(FindTest, FindNextWithoutFindFirstEndsTheProgram) {
  std::filesystem::create_directory("bad");
  write_file("bad/1.MSG", "");
  badmsg::FindRecord record;
  ASSERT_EQ(badmsg::find_first("bad/*.MSG", record), 0);
  ASSERT_EQ(badmsg::find_next(record), -1);
  EXPECT_EXIT(find_next_to_file(record, "out1"),
              testing::ExitedWithCode(badmsg::kExitScanMisuse), "");
  EXPECT_EQ(testing_support::read_file("out1"),
            "Bug! FindNext without FindFirst!");
  badmsg::FindRecord never_started;
  EXPECT_EXIT(find_next_to_file(never_started, "out2"),
              testing::ExitedWithCode(badmsg::kExitScanMisuse), "");
  EXPECT_EQ(testing_support::read_file("out2"),
            "Bug! FindNext without FindFirst!");
}

}  // namespace
