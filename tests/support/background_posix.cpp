/*
 * Implements Background on POSIX. start spawns the program with posix_spawn, sets up its three
 * standard descriptors and its signal state, and keeps the pid in process_. reap collects the exit
 * status once, through waitpid, into exit_code_ and ended_. signal, wait_for_file, wait and the
 * destructor all go through that state, so a reaped pid is never signalled or waited on again.
 */
#include "tests/support/background.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"

// Handed to posix_spawn, so the program inherits this process's environment.
extern char** environ;

namespace testing_support {

namespace {

pid_t pid_of(std::intptr_t process) { return static_cast<pid_t>(process); }

}  // namespace

Background::~Background() {
  // Nothing to do when the program never started or was reaped; otherwise SIGKILL and then a
  // blocking reap, so it leaves no zombie.
  if (process_ == 0 || ended_) return;
  ::kill(pid_of(process_), SIGKILL);
  reap(true);
}

bool Background::start(const std::string& program,
                       const std::vector<std::string>& argv,
                       const std::string& out_path, const std::string& err_path,
                       const std::vector<int>& blocked) {
  int out_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the program; only the dup2 copy on descriptor 1 reaches
  // it.
  if (out_path.empty() && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
    return false;
  }
  // A copy, because posix_spawn takes non-const char*; the pointers stay valid as long as args
  // lives, past the spawn call.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& arg : args) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);

  // The first failure among the set-up calls is kept, and the program is
  // then not started.
  int error = 0;
  // The posix_spawn calls return an error number instead of setting errno; step keeps only the
  // first nonzero one, which strerror then reports.
  auto step = [&error](int result) {
    if (error == 0) error = result;
  };
  posix_spawn_file_actions_t actions;
  step(posix_spawn_file_actions_init(&actions));
  step(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
  if (out_path.empty())
    step(posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1));
  else
    step(posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644));
  step(posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC, 0644));
  // Whatever this test process ignores or blocks is not the program's.
  posix_spawnattr_t attributes;
  step(posix_spawnattr_init(&attributes));
  sigset_t all_signals, mask;
  // SETSIGDEF with the full set resets every signal to its default; the mask holds only `blocked`,
  // so with {SIGTERM} the program blocks SIGTERM alone.
  sigfillset(&all_signals);
  sigemptyset(&mask);
  for (int signal_number : blocked) sigaddset(&mask, signal_number);
  step(posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  step(posix_spawnattr_setsigdefault(&attributes, &all_signals));
  step(posix_spawnattr_setsigmask(&attributes, &mask));
  pid_t pid = 0;
  if (error == 0)
    error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                          arg_ptrs.data(), environ);
  // pid is still 0 when set-up failed; a spawn failure is reset to 0 below.
  process_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Closing both ends here leaves the program a pipe that nobody reads.
  if (out_path.empty()) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
  }
  if (error != 0) {
    process_ = 0;
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
    return false;
  }
  return true;
}

bool Background::reap(bool block) {
  if (ended_) return true;
  int status = 0;
  pid_t got;
  // Retried on EINTR; with WNOHANG a still-running program makes waitpid return 0, which fails the
  // pid check below.
  while ((got = ::waitpid(pid_of(process_), &status, block ? 0 : WNOHANG)) <
             0 &&
         errno == EINTR) {
  }
  if (got != pid_of(process_)) return false;
  ended_ = true;
  // A program ended by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFEXITED(status))
    exit_code_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exit_code_ = 128 + WTERMSIG(status);
  return true;
}

bool Background::signal(int signal_number) {
  if (process_ == 0 || ended_) return false;
  return ::kill(pid_of(process_), signal_number) == 0;
}

bool Background::wait_for_file(const std::string& path) {
  for (;;) {
    if (exists(path)) return true;
    // Checked once more after reaping, since the program may have made the file just before it
    // ended.
    if (process_ == 0 || reap(false)) return exists(path);
    ::usleep(1000);
  }
}

int Background::wait() {
  // A program that never started keeps exit_code_ at its initial -1.
  if (process_ != 0) reap(true);
  return exit_code_;
}

}  // namespace testing_support
