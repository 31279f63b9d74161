#include "packer/launch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/packer/launch_fixture.h"
#include "tests/support/files.h"

namespace {

using packer_testing::lay_out;
using packer_testing::Outcome;
using testing_support::exists;
using testing_support::read_file;

// Starting programs as POSIX does: a signal that ends one, and "mv".
class LaunchPosixTest : public packer_testing::LaunchTest {};

TEST_F(LaunchPosixTest, SignalsEndingTheProgramArePassedOnAsExitCodes) {
  lay_out({"fp*"});
  Outcome outcome = program({"fp", "--signal=9"});
  EXPECT_EQ(outcome.result, 128 + SIGKILL);
  EXPECT_EQ(outcome.log, "");
}

// "mv" moves by default, and is found along PATH only.
TEST_F(LaunchPosixTest, DefaultMoveCommandMovesTheFile) {
  ASSERT_EQ(settings_.move_command, "mv -f");
  testing_support::write_file("b.pkt", "packet");
  settings_.no_path_search = true;
  EXPECT_EQ(move("b.pkt", "c.pkt").result, -1);
  EXPECT_EQ(read_file("b.pkt"), "packet");
}

TEST_F(LaunchPosixTest, MoveCommandSplitsAtBlanksOnly) {
  // The tab stays inside the program word, so this file is the program.
  lay_out({"fake\t--log=args.log*", "fp*"});
  testing_support::write_file("a", "mail");
  settings_.move_command = " fake\t--log=args.log  --move ";
  EXPECT_EQ(move("a", "b").result, 0);
  EXPECT_EQ(read_file("args.log"), "a|b\n");
  EXPECT_EQ(read_file("b"), "mail");

  settings_.move_command = "fp --exit=1";
  EXPECT_EQ(move("b", "c").result, 1);
}

}  // namespace
