// Runs the built dunmoc as the tosser's batch files do, in a directory of
// its own, and looks at its output, exit code and files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/badmsg/dunmoc_e2e_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// Where POSIX shows through: file operations that fail part-way.
class DunmocPosixTest : public badmsg_testing::DunmocTest {};

// A disk that fills while the message is written, or a write or close that
// fails: the message file goes, so the area robot never reads half of one.
// The message is written unnamed in the bad-mail directory and named once
// it is on the disk: a failure at any of those steps leaves nothing.
TEST_F(DunmocPosixTest, AMessageThatCannotBeWrittenWholeLeavesNothing) {
  struct Case {
    const char* rules;
    int error;
  } cases[] = {
      {"write:ENOSPC:bad", ENOSPC},
      {"write:EIO:bad", EIO},
      {"sync:EIO:bad", EIO},
      {"rename:EDQUOT:bad/3.MSG", EDQUOT},
  };
  write_file("tarnlist.cfg", "Address 2:5020/100\nBadArea BAD bad\n");
  std::filesystem::create_directory("bad");
  write_file("bad/2.MSG", "another program's message");
  for (const Case& c : cases) {
    RunResult result =
        testing_support::run(DUNMOC_PATH, {"dunmoc", "2:5020/1", "TAG"}, ".",
                             testing_support::fault_shim_env(c.rules));
    EXPECT_EQ(result.exit_code, 4) << c.rules << result.err;
    EXPECT_EQ(result.out, "Error writing file bad/3.MSG (code " +
                              std::to_string(c.error) + ")")
        << c.rules;
    EXPECT_EQ(testing_support::list_dir("bad"),
              std::vector<std::string>{"2.MSG"})
        << c.rules;
  }
}

}  // namespace
