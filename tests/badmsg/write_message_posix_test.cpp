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

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

class WriteMessagePosixTest : public testing_support::TempDirTest {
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

// A disk that fills while the message is written: a file size limit lets
// the first bytes through and fails the rest, as a full disk does. It runs
// in a child process, so the limit ends with it.
TEST_F(WriteMessagePosixTest, AMessageCutShortIsDeleted) {
  settings_.bad_area_dir = "bad";
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{badmsg::kHeaderSize}}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end
      struct rlimit size_limit = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &size_limit);
      std::fclose(stdout);
      ::_exit(badmsg::write_message_file(settings_, 7));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << limit;
    EXPECT_EQ(WEXITSTATUS(status), badmsg::kExitWriteFailed) << limit;
    EXPECT_FALSE(exists("bad/7.MSG")) << limit;
  }
}

// A file where a directory should be: the system says so.
TEST_F(WriteMessagePosixTest, AFileInThePlaceOfTheDirectory) {
  write_file("bad/file", "keep");
  settings_.bad_area_dir = "bad/file";
  testing_support::StdoutCapture capture;
  EXPECT_EQ(badmsg::write_message_file(settings_, 1), badmsg::kExitWriteFailed);
  EXPECT_EQ(capture.take(), "Error writing file bad/file/1.MSG (code " +
                                std::to_string(ENOTDIR) + ")");
  EXPECT_EQ(read_file("bad/file"), "keep");
}

}  // namespace
