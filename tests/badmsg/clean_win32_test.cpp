#include "badmsg/clean.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

#include "badmsg/exit_codes.h"
#include "badmsg/msg_header.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::write_file;

class CleanWin32Test : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directory("bad");
    settings_.bad_area_dir = "bad";
  }

  // Runs clean_messages; stores what was printed.
  int clean(std::string& out) {
    testing_support::StdoutCapture capture;
    int code =
        badmsg::clean_messages(settings_, badmsg::scan_pattern(settings_));
    out = capture.take();
    return code;
  }

  badmsg::WriterSettings settings_;
};

// A stored message whose sender field holds `from`.
std::string message_from(const std::string& from) {
  badmsg::MsgHeader header;
  header.from_name = from;
  header.to_name = "Dunmoc";
  std::string bytes;
  badmsg::encode_header(header, bytes);
  return bytes + "AREA:TEST\r" + '\0';
}

// A directory whose name matches is yielded by the search and cannot be
// read as a message; a read-only message cannot be deleted. Each is
// reported, without a line end, and the run goes on.
TEST_F(CleanWin32Test, EntriesThatCannotBeReadOrDeletedAreReported) {
  std::filesystem::create_directory("bad/sub.MSG");
  write_file("bad/sub.MSG/1.MSG", message_from("Dunmoc"));
  write_file("bad/2.MSG", message_from("Dunmoc"));
  ASSERT_TRUE(::SetFileAttributesA("bad\\2.MSG", FILE_ATTRIBUTE_READONLY));
  write_file("bad/3.msg", message_from("Dunmoc"));
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  ::SetFileAttributesA("bad\\2.MSG", FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(out.find("Error reading file bad\\sub.MSG"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Error deleting file bad\\2.MSG"), std::string::npos)
      << out;
  EXPECT_EQ(out.size(), std::string("Error reading file bad\\sub.MSG"
                                    "Error deleting file bad\\2.MSG")
                            .size());
  EXPECT_TRUE(exists("bad/sub.MSG/1.MSG"));
  EXPECT_TRUE(exists("bad/2.MSG"));
  EXPECT_FALSE(exists("bad/3.msg"));
}

// Upper-case scan, lower-case names: the search ignores case.
TEST_F(CleanWin32Test, UpperCaseCleansBothCases) {
  write_file("bad/1.MSG", message_from("Dunmoc"));
  write_file("bad/2.msg", message_from("Dunmoc"));
  write_file("bad/3.mSg", message_from("Sysop"));
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  EXPECT_EQ(testing_support::list_dir("bad"),
            std::vector<std::string>{"3.mSg"});
}

}  // namespace
