#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>

#include <spawn.h>
#include <sys/wait.h>

#include "common/ascii.h"
#include "platform/posix_error.h"
#include "platform/signals_posix.h"
#include "platform/text_stream.h"

extern char** environ;

namespace platform {

const char* const kDefaultMoveCommand = "mv -f";

namespace {

StartStatus classify_start_error(const Status& error) {
  if (error.outcome == Outcome::NotFound) return StartStatus::NotFound;
  switch (error.code) {
    case EACCES:
    case ENOEXEC:
    case EPERM:
    case EISDIR:
      return StartStatus::NotExecutable;
    default:
      return StartStatus::Failed;
  }
}

// The child starts with every signal at its default and none blocked: what
// we ignore or catch for ourselves (SIGPIPE, the stop signals) is not its
// business. Returns 0, or the error number with `attributes` destroyed.
int start_with_default_signals(posix_spawnattr_t& attributes) {
  int error = posix_spawnattr_init(&attributes);
  if (error != 0) return error;
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  error = posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (error == 0)
    error = posix_spawnattr_setsigdefault(&attributes, &all_signals);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &no_signals);
  if (error != 0) posix_spawnattr_destroy(&attributes);
  return error;
}

// Ends run_process for a program that was not started.
ProcessResult not_started(StartStatus status, const Status& error) {
  ProcessResult result;
  result.status = status;
  result.error = error;
  return result;
}

}  // namespace

ProcessResult run_process(const std::string& path,
                          const std::string& command_line) {
  // The arguments are the line's words between runs of blanks and tabs, as
  // the C runtime of a Windows program splits its line when nothing is
  // quoted.
  std::vector<std::string> args =
      ascii::split_words(command_line, ascii::kBlanks);
  if (args.empty())
    return not_started(StartStatus::Failed, status_from_errno(EINVAL));
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // What this process wrote must come before the child's own output.
  flush_all_streams();

  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0)
    return not_started(StartStatus::Failed, status_from_errno(error));
  // Descriptors inherited from whoever started us are not the child's
  // business either: it gets standard input, output and error only. When
  // that cannot be arranged the program is not started at all, rather than
  // started holding our files.
  error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return not_started(StartStatus::Failed, status_from_errno(error));
  }
  posix_spawnattr_t attributes;
  error = start_with_default_signals(attributes);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return not_started(StartStatus::Failed, status_from_errno(error));
  }
  pid_t pid = 0;
  error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                        environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Status start_error = status_from_errno(error);
    return not_started(classify_start_error(start_error), start_error);
  }

  set_waited_child(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      Status wait_error = last_error();
      set_waited_child(0);
      return not_started(StartStatus::Failed, wait_error);
    }
  }
  set_waited_child(0);
  ProcessResult result;
  result.status = StartStatus::Exited;
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
    result.signaled = true;
  }
  return result;
}

bool get_environment(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

}  // namespace platform
