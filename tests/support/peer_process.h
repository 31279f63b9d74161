#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

// A program started without waiting for it, for peers that run beside the
// program under test (a mailer listening for calls). It gets a process
// group of its own whose id is its pid, so that the helper processes it
// forks (a mailer's session processes) are waited for and stopped with it.
// The test process becomes the reaper of the orphans among them, so that
// none is left behind unwaited. Standard input is /dev/null; standard
// output and error are appended to one file. The destructor stops what
// still runs.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts the program file `program` (no shell, no PATH search) with the
  // argument vector `argv`, argv[0] included, in `dir`. Returns "" or why
  // it could not be started. Precondition: nothing runs under this object.
  std::string start(const std::string& program,
                    const std::vector<std::string>& argv,
                    const std::string& dir, const std::string& output_path);

  // Waits up to `limit` for the program and every process of its group to
  // end by themselves. Returns true with the program's exit status in
  // `exit_code` (128 + the signal number for a signal), false when some of
  // them still run at the limit.
  bool wait(std::chrono::milliseconds limit, int& exit_code);

  // Sends SIGTERM to the process group and waits up to `grace` for all of
  // it; whatever still runs then gets SIGKILL. Returns true when SIGTERM
  // was enough. Does nothing, returning true, when nothing runs.
  bool stop(std::chrono::milliseconds grace = std::chrono::seconds(30));

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

// The start time of the process `pid`, in clock ticks since the boot, as
// /proc tells it; 0 when there is no such process.
std::uint64_t process_start_time(pid_t pid);

struct PeerRun {
  int exit_code = -1;      // valid when the program ended in time
  bool timed_out = false;  // it was killed at the limit
  std::string failure;     // why it could not be started, or ""
  std::string output;      // standard output and error together
};

// Runs a program as PeerProcess::start does and waits at most `limit` for
// it and its group; what still runs then is killed. The output is also
// left in `output_path`.
PeerRun run_peer(const std::string& program,
                 const std::vector<std::string>& argv, const std::string& dir,
                 const std::string& output_path,
                 std::chrono::milliseconds limit);

}  // namespace testing_support
