// Starting a program on Windows for the test helpers: the standard handles
// it is to get and nothing else of ours.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace testing_support {

// The command line whose arguments the C runtime of the started program
// splits back into `argv` exactly, blanks, quotes and empty ones included.
std::string quoted_command_line(const std::vector<std::string>& argv);

// The environment block of this process with `extra` ("NAME=value",
// replacing variables of the same name, without regard to case) added.
std::vector<char> merged_environment(const std::vector<std::string>& extra);

// An empty standard input, for the child only.
HANDLE open_null_input();

struct ChildStart {
  std::string program;
  std::string command_line;
  std::string dir = ".";
  std::vector<char> environment;  // empty: ours
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  DWORD flags = 0;  // creation flags, such as CREATE_NEW_CONSOLE
};

// Starts the child with exactly these three handles as its standard ones.
// Other tests of this process start programs at the same time: handles are
// made inheritable only here, under a lock, so that no child takes another
// one's pipe. Returns 0 and the process in `info` (its thread handle
// closed), or the Win32 error.
DWORD start_child(const ChildStart& start, PROCESS_INFORMATION& info);

}  // namespace testing_support
