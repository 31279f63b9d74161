#include "badmsg/find.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "badmsg/exit_codes.h"
#include "platform/file.h"
#include "tests/badmsg/find_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/stdout_redirect.h"

namespace {

using badmsg_testing::FindTest;
using testing_support::write_file;

TEST_F(FindTest, FindsEveryKindOfEntryWhateverItsCase) {
  std::filesystem::create_directory("bad");
  write_file("bad/1.MSG", "");
  write_file("bad/2.msg", "");
  write_file("bad/3.Msg", "");
  write_file("bad/.MSG", "");
  std::filesystem::create_directory("bad/sub.MSG");
  write_file("bad/4.MSG.bak", "");
  write_file("bad/MSG", "");
  write_file("bad/5.txt", "");
  const std::map<std::string, int> expected = {
      {"1.MSG", 1}, {"2.msg", 1}, {"3.Msg", 1}, {".MSG", 1}, {"sub.MSG", 1}};
  EXPECT_EQ(found("bad/*.MSG"), expected);
  EXPECT_EQ(found("bad/*.msg"), expected);
  EXPECT_EQ(found(dir() + "/bad/*.MSG"), expected);
  EXPECT_EQ(found(dir() + platform::kPathSeparator + "bad" +
                  platform::kPathSeparator + "*.MSG"),
            expected);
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

// Names the directory in which the child of a death test writes its
// standard output. The child may run in a directory of its own (Windows
// starts the test program anew, fixture and all), but it inherits the
// environment.
const char kOutDirVariable[] = "NODETOOLS_FIND_NEXT_OUT";

// Calls find_next with standard output going to the file `name` of that
// directory.
void find_next_to_file(badmsg::FindRecord& record, const char* name) {
  const char* dir = std::getenv(kOutDirVariable);
  if (dir == nullptr ||
      testing_support::redirect_stdout(std::string(dir) + "/" + name) < 0)
    std::abort();
  badmsg::find_next(record);
}

TEST_F(FindTest, FindNextWithoutFindFirstEndsTheProgram) {
  std::filesystem::create_directory("bad");
  write_file("bad/1.MSG", "");
  badmsg::FindRecord record;
  ASSERT_EQ(badmsg::find_first("bad/*.MSG", record), 0);
  ASSERT_EQ(badmsg::find_next(record), -1);
  // A child that runs this anew keeps the directory it inherited.
  if (std::getenv(kOutDirVariable) == nullptr)
    testing_support::set_environment(kOutDirVariable, dir());
  EXPECT_EXIT(find_next_to_file(record, "out1"),
              testing::ExitedWithCode(badmsg::kExitScanMisuse), "");
  EXPECT_EQ(testing_support::read_file("out1"),
            "Bug! FindNext without FindFirst!");
  badmsg::FindRecord never_started;
  EXPECT_EXIT(find_next_to_file(never_started, "out2"),
              testing::ExitedWithCode(badmsg::kExitScanMisuse), "");
  EXPECT_EQ(testing_support::read_file("out2"),
            "Bug! FindNext without FindFirst!");
  testing_support::set_environment(kOutDirVariable, std::nullopt);
}

}  // namespace
