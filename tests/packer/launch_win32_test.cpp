#include "packer/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/packer/launch_fixture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using packer_testing::lay_out;
using packer_testing::Outcome;
using testing_support::exists;
using testing_support::read_file;

// Starting programs as Windows does: a directory that the search finds,
// batch files, and the interpreter's "move".
class LaunchWin32Test : public packer_testing::LaunchTest {};

// The search counts a directory as found; starting it fails and ends the
// search, so the program on PATH is never started.
TEST_F(LaunchWin32Test, ADirectoryFoundStartsNothing) {
  lay_out({"za.exe/", "p1/za.exe*"});
  set_path("p1");
  Outcome outcome = program({"za", "--log=ran.log"});
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.log, "");
  EXPECT_FALSE(exists("ran.log"));
}

// A batch file found by the extension trial runs through the system's
// command interpreter; its exit code is the result.
TEST_F(LaunchWin32Test, BatchFileProgramsRun) {
  testing_support::write_file("za.bat",
                              "@echo %1 %2>args.txt\r\n@exit /b 3\r\n");
  Outcome outcome = program({"za", "one", "two"});
  EXPECT_EQ(outcome.result, 3);
  EXPECT_EQ(outcome.log, "");
  EXPECT_EQ(read_file("args.txt"), "one two\r\n");
}

// "move /Y" is the default; it finds no program and moves in-process, into
// a directory under the file's own name, with backslash paths.
TEST_F(LaunchWin32Test, DefaultMoveCommandMovesTheFile) {
  ASSERT_EQ(settings_.move_command, "move /Y");
  fs::create_directory("out");
  testing_support::write_file("b.pkt", "packet");
  EXPECT_EQ(move("b.pkt", "out").result, 0);
  EXPECT_EQ(read_file("out/b.pkt"), "packet");
  EXPECT_EQ(move("out\\b.pkt", "c.pkt").result, 0);
  EXPECT_EQ(read_file("c.pkt"), "packet");

  // Without the PATH search too: nothing is searched for, nothing found.
  settings_.no_path_search = true;
  EXPECT_EQ(move("c.pkt", "out\\").result, 0);
  EXPECT_EQ(read_file("out/c.pkt"), "packet");
}

}  // namespace
