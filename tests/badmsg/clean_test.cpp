/*
 * Tests clean_messages through the CleanTest fixture. Each test writes stored messages into bad/,
 * runs one clean, and checks the exit code, that nothing is printed, and which files remain.
 */
#include "badmsg/clean.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "badmsg/exit_codes.h"
#include "tests/badmsg/clean_fixture.h"
#include "tests/support/files.h"

namespace {

using badmsg_testing::CleanTest;
using badmsg_testing::message_from;
using testing_support::exists;
using testing_support::write_file;

TEST_F(CleanTest, DeletesExactlyTheMarkedFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool deleted;
  };
  // A file is deleted only when its name is a number with the MSG extension in either case and its
  // first bytes are "Dunmoc" in exactly that case, followed by a NUL or the file's end. 11.MSG
  // runs on with 30 x, so no NUL follows the name.
  const Case cases[] = {
      {"1.MSG", message_from("Dunmoc"), true},
      {"2.msg", message_from("Dunmoc"), true},
      {"3.MSG", message_from("Sysop"), false},
      {"4.MSG", message_from("DUNMOC"), false},
      {"5.MSG", message_from("DunmocX"), false},
      {"6.MSG", message_from("Dunmo"), false},
      // The bytes of a short file end there: the six letters alone count.
      {"7.MSG", "Dunmoc", true},
      {"8.MSG", std::string("Dunmoc\0", 7), true},
      {"9.MSG", "Dunmo", false},
      {"10.MSG", "", false},
      {"11.MSG", "Dunmoc" + std::string(30, 'x'), false},
      {"12.MSG", " Dunmoc", false},
      {"Dunmoc", message_from("Dunmoc"), false},
      {"13.PKT", message_from("Dunmoc"), false},
  };
  for (const Case& c : cases) write_file(std::string("bad/") + c.name, c.bytes);
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  for (const Case& c : cases)
    EXPECT_EQ(exists(std::string("bad/") + c.name), !c.deleted) << c.name;
}

TEST_F(CleanTest, NothingToClean) {
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  // A bad-area directory that does not exist is no failure: the run is still done and still
  // silent.
  settings_.bad_area_dir = "missing";
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
}

TEST_F(CleanTest, ThousandsOfEntriesAndLongNames) {
  // Even numbers carry Dunmoc, so 1500 odd files remain and stoi of each leftover name must be
  // odd. The long name also carries Dunmoc and goes too.
  for (int i = 1; i <= 3000; ++i) {
    std::string from = i % 2 == 0 ? "Dunmoc" : "Sysop";
    write_file("bad/" + std::to_string(i) + ".MSG", message_from(from));
  }
  const std::string long_name = std::string(200, 'n') + ".MSG";
  write_file("bad/" + long_name, message_from("Dunmoc"));
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator("bad")) {
    ++left;
    EXPECT_EQ(std::stoi(entry.path().filename().string()) % 2, 1)
        << entry.path();
  }
  EXPECT_EQ(left, 1500);
}

TEST_F(CleanTest, LowerCaseCleansBothCases) {
  settings_.lower_case = true;
  write_file("bad/1.MSG", message_from("Dunmoc"));
  write_file("bad/2.msg", message_from("Dunmoc"));
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_FALSE(exists("bad/1.MSG"));
  EXPECT_FALSE(exists("bad/2.msg"));
}

// Upper-case scan, names in any case: the search ignores case.
TEST_F(CleanTest, UpperCaseCleansBothCases) {
  write_file("bad/1.MSG", message_from("Dunmoc"));
  write_file("bad/2.msg", message_from("Dunmoc"));
  write_file("bad/3.mSg", message_from("Sysop"));
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  // Only the Sysop file stays, whatever the case of its extension.
  EXPECT_EQ(testing_support::list_dir("bad"),
            std::vector<std::string>{"3.mSg"});
}

}  // namespace
