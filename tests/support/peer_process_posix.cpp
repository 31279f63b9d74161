/*
 * Starts a peer program as the leader of a new process group, with standard input from /dev/null
 * and standard output and error appended to one file, and waits for or ends that whole group.
 * start stores the leader's pid in pid_ and resets exit_code_. wait polls waitpid over the group
 * until no child of it is left, keeping only the leader's status. stop signals the group and
 * relies on wait to reap it. run_peer chains start, wait and stop for one bounded run and then
 * reads the output file.
 */
#include "tests/support/peer_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"

extern char** environ;

namespace testing_support {

namespace {

// How often a wait looks again; the limit of each wait is what bounds it.
constexpr std::chrono::milliseconds kPollStep(10);

// Turns a wait status into one number: the exit status, 128 plus the signal number for a signal
// (SIGKILL, 9, gives 137), or -1 for anything else.
int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// A peer still running when its PeerProcess goes away is stopped, so no test leaves it behind.
PeerProcess::~PeerProcess() { stop(); }

std::string PeerProcess::start(const std::string& program,
                               const std::vector<std::string>& argv,
                               const std::string& dir,
                               const std::string& output_path) {
  // A child of the group whose parent ends is handed to us rather than to
  // the system's first process, so the group can be waited for whole.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    return std::string("cannot become a subreaper: ") + std::strerror(errno);
  // The pointers refer into this copy, because posix_spawn takes non-const char*; args must
  // outlive the spawn call.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Each step runs only when all before it succeeded, so the first error is the one reported.
  int error =
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (error == 0)
    error = posix_spawn_file_actions_addopen(
        &actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Descriptor 1 is opened before this dup2 copies it onto 2, so standard error goes to the same
  // output file.
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (error == 0)
    error = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // A group id of 0 together with POSIX_SPAWN_SETPGROUP makes the child lead a new group whose id
  // is its pid, which is what lets wait and stop reach the group as -pid_.
  if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0)
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  if (error == 0)
    error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                          arg_ptrs.data(), environ);
  // The action and attribute objects are destroyed on the failure path as well as on success.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0)
    return "cannot start " + program + ": " + std::strerror(error);
  pid_ = pid;
  // Stays -1 until wait collects the leader's status.
  exit_code_ = -1;
  return "";
}

// Returns true once every process of the group is reaped, with exit_code set to the leader's code,
// or false when limit passes first. With a limit of 0, waitpid is tried once, sees a live group,
// finds the deadline already reached and returns false. A group member other than the leader is
// reaped and ignored, and the loop looks again at once.
bool PeerProcess::wait(std::chrono::milliseconds limit, int& exit_code) {
  // After the group is gone, later calls return the stored code at once.
  if (pid_ <= 0) {
    exit_code = exit_code_;
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(-pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = status_code(status);
    } else if (done < 0 && errno == ECHILD) {
      pid_ = -1;  // the whole group is gone and reaped
      exit_code = exit_code_;
      return true;
    } else if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollStep);
    }
  }
}

// Returns true only when nothing was running or the group ended within grace after SIGTERM; after
// SIGKILL it waits up to 30 seconds more and returns false.
bool PeerProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return true;
  int ignored = 0;
  ::kill(-pid_, SIGTERM);
  if (wait(grace, ignored)) return true;
  ::kill(-pid_, SIGKILL);
  wait(std::chrono::seconds(30), ignored);
  return false;
}

// Returns field 22 of /proc/PID/stat, the start time in clock ticks since boot, or 0 when the file
// is unreadable or holds no ')'.
std::uint64_t process_start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // The start time is field 22; the fields are counted from the ')' that
  // ends the command name, field 2, which may hold blanks itself.
  std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  // Skips fields 3 through 21, nineteen words, so the next read gets field 22.
  for (int i = 3; i < 22; ++i) fields >> field;
  std::uint64_t start = 0;
  fields >> start;
  return start;
}

// When start fails, only failure is set and no output is read; otherwise the output file is read
// whether or not the run timed out.
PeerRun run_peer(const std::string& program,
                 const std::vector<std::string>& argv, const std::string& dir,
                 const std::string& output_path,
                 std::chrono::milliseconds limit) {
  PeerRun result;
  PeerProcess child;
  result.failure = child.start(program, argv, dir, output_path);
  if (!result.failure.empty()) return result;
  if (!child.wait(limit, result.exit_code)) {
    result.timed_out = true;
    // Overwrites whatever wait left in exit_code, so a timed-out run always reports -1.
    result.exit_code = -1;
    child.stop();
  }
  result.output = read_file(output_path);
  return result;
}

}  // namespace testing_support
