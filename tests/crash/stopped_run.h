// A program run that the fault shim may stop (SIGSTOP) in place of one of
// its calls: while it stands still there, the test takes the disk as a
// power cut would find it, then kills it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace crash {

enum class RunState { Ended, Stopped, TimedOut };

class StoppedRun {
 public:
  StoppedRun() = default;
  // Kills what still runs of the program's group, and reaps the program.
  ~StoppedRun();
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  // Starts the program file `program` (no shell, no PATH search) with the
  // argument vector `argv` in `dir`, with the environment of the test plus
  // `env` ("NAME=value" entries, replacing variables of the same name), in
  // a process group of its own. Standard input, output and error are
  // /dev/null: no file of the test changes when the program writes there,
  // so the shim counts none of it. Returns "" or why it could not start.
  std::string start(const std::string& program,
                    const std::vector<std::string>& argv,
                    const std::string& dir,
                    const std::vector<std::string>& env);

  // Waits until the program has stopped or ended; when neither comes
  // within `limit`, kills its group and returns TimedOut.
  RunState wait(std::chrono::seconds limit);

  // The exit status once it has Ended, 128 + the signal number for a
  // signal.
  int exit_code() const { return exit_code_; }

  // Kills the program's group, and reaps the program.
  void kill();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace crash
