#include "platform/process_identity.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "tests/support/temp_dir.h"
#include "tests/support/win32_start.h"

namespace {

using platform::ProcessIdentity;

class ProcessIdentityWin32Test : public testing_support::TempDirTest {};

// A process runs until it has ended, also while someone still holds a
// handle to it, and its id names it only with its own creation time.
TEST_F(ProcessIdentityWin32Test, AProcessEndsWithItself) {
  ProcessIdentity own;
  ASSERT_TRUE(platform::own_identity(own));
  testing_support::ChildStart start;
  start.program = FAKEPROG_PATH;
  start.command_line = "fakeprog --hold=held";
  start.input = testing_support::open_null_input();
  PROCESS_INFORMATION info{};
  ASSERT_EQ(testing_support::start_child(start, info), 0u);
  ::CloseHandle(start.input);
  while (::GetFileAttributesA("held") == INVALID_FILE_ATTRIBUTES) ::Sleep(1);
  FILETIME creation, exit, kernel, user;
  ASSERT_TRUE(
      ::GetProcessTimes(info.hProcess, &creation, &exit, &kernel, &user));
  ProcessIdentity program = own;
  program.process = info.dwProcessId;
  program.group = info.dwProcessId;
  program.start = (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) |
                  creation.dwLowDateTime;
  ProcessIdentity later = program;
  later.start += 1;

  EXPECT_FALSE(platform::identity_ended(program));
  EXPECT_FALSE(platform::process_ended(program.process));
  EXPECT_TRUE(platform::identity_ended(later));

  ASSERT_TRUE(::DeleteFileA("held"));
  ASSERT_EQ(::WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  // Ended, with our handle still open.
  EXPECT_TRUE(platform::identity_ended(program));
  EXPECT_TRUE(platform::process_ended(program.process));
  ::CloseHandle(info.hProcess);
  EXPECT_TRUE(platform::identity_ended(program));
  EXPECT_TRUE(platform::process_ended(program.process));
}

}  // namespace
