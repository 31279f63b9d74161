// Starting another program and waiting for it.
#pragma once

#include <string>

#include "platform/status.h"

namespace platform {

// The command that moves a file onto another name, replacing it: the
// default move command of the packer ("mv -f" on POSIX, "move /Y" on
// Windows, where it is a command of the command interpreter).
extern const char* const kDefaultMoveCommand;

enum class StartStatus {
  Exited,         // the program ran; exit_code holds its result
  NotFound,       // no such file, or a directory of its path is missing
  NotExecutable,  // the file exists but cannot be executed
  Failed,         // any other failure to start
};

struct ProcessResult {
  StartStatus status = StartStatus::Failed;
  // The program's exit status, or 128 + the signal number when a signal
  // ended it. Meaningful only when status is Exited.
  int exit_code = 0;
  // A signal ended the program before it could end itself (killed, or by
  // the OOM killer): its exit code says nothing of the work it was given.
  bool signaled = false;
  Status error;  // why the program was not started
};

// Starts the program file `path` with the command line `command_line` (the
// program's name, then its arguments, separated by blanks) and waits for it
// to end, without a time-out. Every text writer of this process is flushed
// first. The child inherits standard input, output and error, the
// environment and the current directory; no other open file reaches it.
// Nothing quotes: on Windows the program gets the line as it is and splits
// it itself; on POSIX its arguments are the line split at runs of blanks
// and tabs. Either way a word that held blanks arrives as several.
ProcessResult run_process(const std::string& path,
                          const std::string& command_line);

// Returns the value of the environment variable `name`, or false when it is
// not set.
bool get_environment(const char* name, std::string& value);

}  // namespace platform
