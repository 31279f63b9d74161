#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <windows.h>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/text_stream.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::StartStatus;
using testing_support::read_file;
using testing_support::write_file;

class ProcessWin32Test : public testing_support::TempDirTest {};

// fakeprog's verdict on whether it holds a handle to `path`.
std::string holds(const std::string& path) {
  platform::ProcessResult result = platform::run_process(
      FAKEPROG_PATH, "fakeprog --holds=" + path + ",held.txt");
  EXPECT_EQ(result.status, StartStatus::Exited) << path;
  EXPECT_EQ(result.exit_code, 0) << path;
  return read_file("held.txt");
}

// Inheritance is on for the child's standard handles, so every file of the
// layer must be opened not inheritable, or the child would hold it.
TEST_F(ProcessWin32Test, ChildGetsNoFileOfTheLayer) {
  write_file("data.bin", "bytes");
  platform::File file;
  ASSERT_TRUE(file.open("data.bin", platform::OpenMode::Read).ok());
  platform::TextWriter writer;
  ASSERT_TRUE(writer.open_write("text.txt").ok());
  platform::File flow;
  ASSERT_TRUE(flow.open("n.DLO", platform::OpenMode::ReadAppendNoWait).ok());
  for (const char* path : {"data.bin", "text.txt", "n.DLO"})
    EXPECT_EQ(holds(path), "not held\n") << path;

  // The check itself sees a handle that was made to be inherited.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE plain = ::CreateFileA("data.bin", GENERIC_READ, FILE_SHARE_READ,
                               &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  EXPECT_EQ(holds("data.bin"), "held\n");
  ::CloseHandle(plain);
}

// A batch file is handed to the system as it is; it starts the command
// interpreter for it and gives back the batch file's exit code.
TEST_F(ProcessWin32Test, BatchFilesRunAndGiveTheirExitCode) {
  write_file("seven.bat", "@exit /b 7\r\n");
  write_file("args.cmd", "@echo %2 %1>args.txt\r\n@exit /b 0\r\n");
  platform::ProcessResult seven = platform::run_process("seven.bat", "seven");
  EXPECT_EQ(seven.status, StartStatus::Exited);
  EXPECT_EQ(seven.exit_code, 7);
  platform::ProcessResult args =
      platform::run_process(".\\args.cmd", "args one two");
  EXPECT_EQ(args.status, StartStatus::Exited);
  EXPECT_EQ(args.exit_code, 0);
  EXPECT_EQ(read_file("args.txt"), "two one\r\n");
}

// The program gets its command line as it is: no quotes are added, and a
// wildcard is not expanded into file names.
TEST_F(ProcessWin32Test, CommandLineArrivesAsItIs) {
  write_file("1.MSG", "");
  write_file("2.MSG", "");
  platform::ProcessResult result = platform::run_process(
      FAKEPROG_PATH, "any-name --log=args.log *.MSG a\tb");
  ASSERT_EQ(result.status, StartStatus::Exited);
  EXPECT_EQ(read_file("args.log"), "*.MSG|a|b\n");
}

TEST_F(ProcessWin32Test, FailuresToStartAreNoExitCode) {
  write_file("plain.exe", "not a program\r\n");
  std::filesystem::create_directory("dir.exe");
  struct Case {
    const char* path;
    // How the failure is sorted; none where systems differ (a directory
    // gives Windows "access denied", wine an invalid handle).
    std::optional<StartStatus> status;
  } cases[] = {
      {".\\missing.exe", StartStatus::NotFound},
      {"nodir\\prog.exe", StartStatus::NotFound},
      {".\\plain.exe", StartStatus::NotExecutable},
      {".\\dir.exe", std::nullopt},
  };
  for (const Case& c : cases) {
    platform::ProcessResult result = platform::run_process(c.path, "x");
    if (c.status)
      EXPECT_EQ(result.status, *c.status) << c.path;
    else
      EXPECT_NE(result.status, StartStatus::Exited) << c.path;
    EXPECT_FALSE(result.error.ok()) << c.path;
  }
}

TEST(EnvironmentWin32Test, NamesIgnoreLetterCase) {
  std::string upper, lower;
  ASSERT_TRUE(platform::get_environment("PATH", upper));
  ASSERT_TRUE(platform::get_environment("path", lower));
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(std::string(platform::kDefaultMoveCommand), "move /Y");
}

}  // namespace
