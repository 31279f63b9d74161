#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::StartStatus;

class ProcessTest : public testing_support::TempDirTest {};

TEST_F(ProcessTest, ExitCodesComeBack) {
  struct Case {
    const char* option;
    int exit_code;
  } cases[] = {
      {"--exit=0", 0},
      {"--exit=1", 1},
      {"--exit=255", 255},
      {"--signal=9", 128 + SIGKILL},
      {"--signal=15", 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    platform::ProcessResult result =
        platform::run_process(FAKEPROG_PATH, {"fakeprog", c.option});
    EXPECT_EQ(result.status, StartStatus::Exited) << c.option;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.option;
  }
}

TEST_F(ProcessTest, ArgumentsAndCurrentDirectoryReachTheChild) {
  platform::ProcessResult result = platform::run_process(
      FAKEPROG_PATH, {"fakeprog", "--log=args.log", "a b", "", "c"});
  ASSERT_EQ(result.status, StartStatus::Exited);
  EXPECT_EQ(testing_support::read_file("args.log"), "a b||c\n");
}

TEST_F(ProcessTest, FailuresToStartAreNoExitCode) {
  testing_support::write_file("plain.txt", "not a program\n");
  std::filesystem::permissions("plain.txt", std::filesystem::perms::owner_all);
  testing_support::write_file("noexec", "#!/bin/sh\n");
  std::filesystem::create_directory("dir");
  struct Case {
    const char* path;
    StartStatus status;
  } cases[] = {
      {"./missing", StartStatus::NotFound},
      {"./nodir/prog", StartStatus::NotFound},
      {"./noexec", StartStatus::NotExecutable},    // no execute permission
      {"./plain.txt", StartStatus::NotExecutable}, // executable, no format
      {"./dir", StartStatus::NotExecutable},
  };
  for (const Case& c : cases) {
    platform::ProcessResult result = platform::run_process(c.path, {"x"});
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_NE(result.error, 0) << c.path;
  }
}

TEST(EnvironmentTest, ReadsVariables) {
  std::string value;
  EXPECT_TRUE(platform::get_environment("PATH", value));
  EXPECT_FALSE(platform::get_environment("NODETOOLS_SURELY_UNSET_VAR", value));
}

}  // namespace
