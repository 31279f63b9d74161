/*
 * Runs a program with posix_spawn, its standard output and error on two pipes and its standard
 * input from /dev/null, and collects both outputs and its exit status. run and run_bounded both go
 * through run_child, differing only in whether a limit is given. With a limit, the child leads its
 * own process group, and drain and the wait loop after it kill that group with SIGKILL once the
 * deadline passes. merged_environment and pointers build the null-terminated arrays posix_spawn
 * takes. set_environment changes this process's environment, which merged_environment reads anew
 * at each run.
 */
#include "tests/support/run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

const char kProgramSuffix[] = "";

void set_environment(const std::string& name,
                     const std::optional<std::string>& value) {
  // The overwrite flag 1 replaces a value the variable already has.
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

namespace {

// Copies this process's environment, drops each entry whose name exactly matches, case included,
// that of an extra entry, and appends extra in order. With environ holding "PATH=/bin" and extra
// {"PATH=/x"}, the result has only "PATH=/x".
std::vector<std::string> merged_environment(
    const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& e : extra)
      if (e.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// The pointers point into texts, which must stay alive and unresized while they are used; the
// final null ends the array as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& t : texts) result.push_back(t.data());
  result.push_back(nullptr);
  return result;
}

using Clock = std::chrono::steady_clock;

// Reads both pipes to their end at once, so a child that fills one of them
// never blocks while we wait on the other. When `deadline` passes first,
// kills the process group `group` and sets `timed_out`; the pipes then end
// as the group dies.
void drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::optional<Clock::time_point> deadline, pid_t group,
           bool& timed_out) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    // A wait of -1 lets poll block without a timeout: there is no deadline, or the group has
    // already been killed.
    int wait_ms = -1;
    if (deadline && !timed_out) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - Clock::now());
      // The group is killed once; timed_out then stops the next rounds from killing again or
      // giving poll a timeout.
      if (left.count() <= 0) {
        ::kill(-group, SIGKILL);
        timed_out = true;
      } else {
        // duration_cast rounds down: 1.5 ms left waits 1 ms, and 0.4 ms left gives 0, which kills
        // on that same round.
        wait_ms = static_cast<int>(left.count());
      }
    }
    int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed entry holds fd -1, which poll itself skips; a hangup shows in revents too and
      // reads as 0 below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

RunResult run_child(const std::string& program,
                    const std::vector<std::string>& argv,
                    const std::string& dir, const std::vector<std::string>& env,
                    std::optional<std::chrono::seconds> limit) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the read ends out of the child; the copies that dup2 places on descriptors 1
  // and 2 there do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = merged_environment(env);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(envs);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (limit) {
    // A group of its own, so the watchdog reaches the programs it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the child a new group whose id is its pid, so -pid reaches the group.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                            arg_ptrs.data(), env_ptrs.data());
  // The parent closes its copies of the write ends next: while it held them, read could never
  // return 0 and drain would not end.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (error != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // A start failure leaves exit_code at -1, with the reason in err.
    result.err =
        std::string("cannot start ") + program + ": " + std::strerror(error);
    return result;
  }
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;
  drain(out_pipe[0], err_pipe[0], result.out, result.err, deadline, pid,
        result.timed_out);
  int status = 0;
  // A program may close its output and still run on: the watchdog keeps
  // watching until it has ended.
  while (deadline && !result.timed_out &&
         ::waitpid(pid, &status, WNOHANG) == 0) {
    // Checked every 10 ms until the program ends or the deadline passes.
    if (Clock::now() >= *deadline) {
      ::kill(-pid, SIGKILL);
      result.timed_out = true;
    } else {
      ::usleep(10000);
    }
  }
  // Reaps the child, retrying on EINTR. When the loop above already reaped it, this call fails
  // with ECHILD and status keeps the value that loop got.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& argv,
              const std::string& dir, const std::vector<std::string>& env) {
  return run_child(program, argv, dir, env, std::nullopt);
}

RunResult run_bounded(const std::string& program,
                      const std::vector<std::string>& argv,
                      std::chrono::seconds limit, const std::string& dir,
                      const std::vector<std::string>& env) {
  return run_child(program, argv, dir, env, limit);
}

}  // namespace testing_support
