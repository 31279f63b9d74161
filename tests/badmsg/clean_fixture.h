// What the tests of cleaning share on every OS: a BadArea "bad" in the
// test's directory and stored messages from a chosen sender.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "badmsg/clean.h"
#include "badmsg/msg_header.h"
#include "badmsg/settings.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace badmsg_testing {

// A stored message whose sender field holds `from`.
inline std::string message_from(const std::string& from) {
  badmsg::MsgHeader header;
  header.from_name = from;
  header.to_name = "Dunmoc";
  std::string bytes;
  badmsg::encode_header(header, bytes);
  return bytes + "AREA:TEST\r" + '\0';
}

class CleanTest : public testing_support::TempDirTest {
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

}  // namespace badmsg_testing
