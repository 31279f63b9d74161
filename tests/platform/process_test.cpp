#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_stream.h"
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
  };
  for (const Case& c : cases) {
    platform::ProcessResult result = platform::run_process(
        FAKEPROG_PATH, std::string("fakeprog ") + c.option);
    EXPECT_EQ(result.status, StartStatus::Exited) << c.option;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.option;
  }
}

// The arguments are the words of the command line, whatever blanks and
// tabs stand between them; the log lands in the current directory.
TEST_F(ProcessTest, ArgumentsAndCurrentDirectoryReachTheChild) {
  platform::ProcessResult result = platform::run_process(
      FAKEPROG_PATH, "fakeprog --log=args.log a b  \t c\td ");
  ASSERT_EQ(result.status, StartStatus::Exited);
  EXPECT_EQ(testing_support::read_file("args.log"), "a|b|c|d\n");
}

TEST_F(ProcessTest, WhatWasWrittenReachesTheFileBeforeTheChildStarts) {
  platform::TextWriter writer;
  ASSERT_TRUE(writer.open_write("text.txt").ok());
  writer.write("pending\n");
  // The child copies the file as it finds it.
  platform::ProcessResult result = platform::run_process(
      FAKEPROG_PATH, "fakeprog --append seen.txt text.txt");
  ASSERT_EQ(result.status, StartStatus::Exited);
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(testing_support::read_file("seen.txt"), "pending\r\n");
  // The writer goes on where it was.
  writer.write("more\n");
  EXPECT_TRUE(writer.close().ok());
  EXPECT_EQ(testing_support::read_file("text.txt"), "pending\r\nmore\r\n");
}

TEST(EnvironmentTest, ReadsVariables) {
  std::string value;
  EXPECT_TRUE(platform::get_environment("PATH", value));
  EXPECT_FALSE(platform::get_environment("NODETOOLS_SURELY_UNSET_VAR", value));
}

}  // namespace
