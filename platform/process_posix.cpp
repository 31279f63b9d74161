#include "platform/process.h"

#include <cerrno>
#include <cstdlib>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/text_stream.h"

extern char** environ;

namespace platform {

const char* const kDefaultMoveCommand = "mv -f";

namespace {

StartStatus classify_start_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return StartStatus::NotFound;
    case EACCES:
    case ENOEXEC:
    case EPERM:
    case EISDIR:
      return StartStatus::NotExecutable;
    default:
      return StartStatus::Failed;
  }
}

}  // namespace

ProcessResult run_process(const std::string& path,
                          const std::vector<std::string>& args) {
  ProcessResult result;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // What this process wrote must come before the child's own output.
  flush_all_streams();

  posix_spawn_file_actions_t actions;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) {
    result.status = StartStatus::Failed;
    result.error = error;
    return result;
  }
  // Descriptors inherited from whoever started us are not the child's
  // business either: it gets standard input, output and error only. When
  // that cannot be arranged the program is not started at all, rather than
  // started holding our files.
  error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    result.status = StartStatus::Failed;
    result.error = error;
    return result;
  }
  pid_t pid = 0;
  error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(),
                        environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    result.status = classify_start_error(error);
    result.error = error;
    return result;
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.status = StartStatus::Failed;
      result.error = errno;
      return result;
    }
  }
  result.status = StartStatus::Exited;
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  return result;
}

bool get_environment(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = found;
  return true;
}

}  // namespace platform
