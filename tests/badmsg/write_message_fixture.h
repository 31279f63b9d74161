// What the tests of message writing share on every OS: a BadArea "bad" in
// the test's directory, the settings of a run, and a fixed writing time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "badmsg/settings.h"
#include "badmsg/write_message.h"
#include "platform/clock.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace badmsg_testing {

// Sunday, 12 August 2001, 01:27:36.
inline const platform::LocalTime kWritingTime = {2001, 8, 12, 0, 1, 27, 36};

// The error of a path that goes through a file: ENOTDIR on POSIX, where
// Windows finds no such path (ENOENT). Each OS's test file defines it.
extern const int kFileInThePathError;

class WriteMessageTest : public testing_support::TempDirTest {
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

}  // namespace badmsg_testing
