#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  // The exit status, 128 + the signal number for a signal, or -1 when the
  // program could not be started.
  int exit_code = -1;
  std::string out;         // standard output, exact bytes
  std::string err;         // standard error, exact bytes
  bool timed_out = false;  // run_bounded killed it
};

// Runs the program file `program` (no shell, no PATH search) with the
// argument vector `argv`, argv[0] included, in `dir`, with the environment
// of the test plus `env` ("NAME=value" entries, replacing variables of the
// same name) and an empty standard input, and waits for it.
RunResult run(const std::string& program, const std::vector<std::string>& argv,
              const std::string& dir = ".",
              const std::vector<std::string>& env = {});

// As run(), but the program runs in a process group of its own, and when it
// is still running after `limit` the whole group is killed and `timed_out`
// set: a program that hangs fails its test instead of stopping the suite.
// The limit is a watchdog, meant to be generous, never a measure.
RunResult run_bounded(const std::string& program,
                      const std::vector<std::string>& argv,
                      std::chrono::seconds limit, const std::string& dir = ".",
                      const std::vector<std::string>& env = {});

}  // namespace testing_support
