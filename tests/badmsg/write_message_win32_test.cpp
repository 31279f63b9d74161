#include "badmsg/write_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "badmsg/exit_codes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Sunday, 12 August 2001, 01:27:36.
const platform::LocalTime kWritingTime = {2001, 8, 12, 0, 1, 27, 36};

class WriteMessageWin32Test : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    platform::set_fixed_local_time(&kWritingTime);
    std::filesystem::create_directory("bad");
    settings_.origin = {2, 5020, 1, 0};
    settings_.destination = {2, 5020, 100, 0};
    settings_.area_tag = "TEST";
    settings_.bad_area_dir = "bad";
  }
  void TearDown() override {
    platform::set_fixed_local_time(nullptr);
    TempDirTest::TearDown();
  }

  // Runs write_empty_message; stores what was printed.
  int write(std::string& out) {
    testing_support::StdoutCapture capture;
    int code =
        badmsg::write_empty_message(settings_, badmsg::scan_pattern(settings_));
    out = capture.take();
    return code;
  }

  badmsg::WriterSettings settings_;
};

// A file where a directory should be is a path that is not found.
TEST_F(WriteMessageWin32Test, AFileInThePlaceOfTheDirectory) {
  write_file("bad/file", "keep");
  settings_.bad_area_dir = "bad\\file";
  testing_support::StdoutCapture capture;
  EXPECT_EQ(badmsg::write_message_file(settings_, 1), badmsg::kExitWriteFailed);
  EXPECT_EQ(capture.take(), "Error writing file bad\\file\\1.MSG (code " +
                                std::to_string(ENOENT) + ")");
  EXPECT_EQ(read_file("bad/file"), "keep");
}

// The scan ignores letter case, as the system's own search does, and so
// does a name already taken: 1.msg is 1.MSG.
TEST_F(WriteMessageWin32Test, TakenNamesInEitherCase) {
  write_file("bad/1.msg", "another writer's message");
  write_file("bad/2.Msg", "and another");
  std::string out;
  EXPECT_EQ(write(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file("bad/1.MSG"), "another writer's message");
  EXPECT_EQ(read_file("bad/2.MSG"), "and another");
  EXPECT_EQ(read_file("bad/3.MSG").substr(0, 6), "Dunmoc");
  testing_support::StdoutCapture capture;
  EXPECT_EQ(badmsg::write_message_file(settings_, 1), badmsg::kExitDone);
  EXPECT_EQ(capture.take(), "");
  EXPECT_EQ(read_file("bad/4.MSG").substr(0, 6), "Dunmoc");
}

}  // namespace
