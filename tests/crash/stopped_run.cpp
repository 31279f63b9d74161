/*
 * Starts a program in a process group of its own and watches it until it stops under SIGSTOP,
 * ends, or runs past a limit. start fills pid_, wait polls it, and kill ends the whole group.
 * ended_ and exit_code_ record that the program was reaped, so kill and the destructor act only
 * while it may still run. wait reports Stopped without reaping, so the stopped program stays for
 * kill to end.
 */
#include "tests/crash/stopped_run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crash {

namespace {

// The test's environment with `extra` over it, by name.
std::vector<std::string> environment_with(
    const std::vector<std::string>& extra) {
  // The map keeps one entry per name, so an `extra` entry replaces the test's own, and the result
  // comes out sorted by name; an entry without '=' uses its whole text as the name.
  std::map<std::string, std::string> by_name;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    by_name[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& text : extra)
    by_name[text.substr(0, text.find('='))] = text;
  std::vector<std::string> result;
  for (const auto& named : by_name) result.push_back(named.second);
  return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

StoppedRun::~StoppedRun() { kill(); }

std::string StoppedRun::start(const std::string& program,
                              const std::vector<std::string>& argv,
                              const std::string& dir,
                              const std::vector<std::string>& env) {
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment_with(env);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The dup2 must follow the open of descriptor 1, or standard error would copy a descriptor not
  // yet open.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child's own pid its group id, so kill(-pid_) also reaches what the program
  // spawns.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // posix_spawn returns its error number rather than setting errno, hence strerror(error) below.
  int error = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes,
                            arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error == 0) return "";
  // With pid_ at -1, kill and the destructor do nothing.
  pid_ = -1;
  return "cannot start " + program + ": " + std::strerror(error);
}

RunState StoppedRun::wait(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the program runs; WUNTRACED also reports a stop.
    pid_t got = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
    if (got == pid_ && WIFSTOPPED(status)) return RunState::Stopped;
    if (got == pid_) {
      ended_ = true;
      // A program killed by SIGKILL (9) gives 128 + 9 = 137.
      exit_code_ =
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return RunState::Ended;
    }
    if (got < 0 && errno != EINTR) return RunState::TimedOut;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill();
      return RunState::TimedOut;
    }
    ::usleep(1000);
  }
}

void StoppedRun::kill() {
  if (pid_ < 0 || ended_) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  // Retried on EINTR so the program is reaped and not left a zombie; SIGKILL ends it even while
  // stopped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  exit_code_ = 128 + SIGKILL;
}

}  // namespace crash
