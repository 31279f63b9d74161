// The helper that runs peer programs beside the program under test: it must
// wait for them, stop them and bound every run, or a peer that hangs would
// hang the suite.
#include "tests/support/peer_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::PeerProcess;
using testing_support::write_file;

class BackgroundTest : public testing_support::TempDirTest {};

TEST_F(BackgroundTest, WaitsUntilTheProgramEnds) {
  PeerProcess child;
  ASSERT_EQ(
      child.start(FAKEPROG_PATH, {"fakeprog", "--wait-for=go", "--exit=7"},
                  dir(), "output"),
      "");
  int code = -1;
  // "go" does not exist yet, so the program cannot have ended.
  EXPECT_FALSE(child.wait(std::chrono::milliseconds(0), code));
  EXPECT_TRUE(child.running());
  write_file("go", "");
  ASSERT_TRUE(child.wait(std::chrono::seconds(60), code));
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(child.running());
}

TEST_F(BackgroundTest, StopEndsTheProgram) {
  PeerProcess child;
  ASSERT_EQ(child.start(FAKEPROG_PATH, {"fakeprog", "--wait-for=never"}, dir(),
                        "output"),
            "");
  pid_t pid = child.pid();
  EXPECT_TRUE(child.stop());
  EXPECT_FALSE(child.running());
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(BackgroundTest, BoundedRuns) {
  testing_support::PeerRun done =
      testing_support::run_peer(FAKEPROG_PATH, {"fakeprog", "--exit=3"}, dir(),
                                "out1", std::chrono::seconds(60));
  EXPECT_EQ(done.failure, "");
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(done.exit_code, 3);

  testing_support::PeerRun hung =
      testing_support::run_peer(FAKEPROG_PATH, {"fakeprog", "--wait-for=never"},
                                dir(), "out2", std::chrono::milliseconds(100));
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.exit_code, -1);

  testing_support::PeerRun missing = testing_support::run_peer(
      "no-such-program", {"x"}, dir(), "out3", std::chrono::seconds(60));
  EXPECT_NE(missing.failure, "");
}

}  // namespace
