#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The suffix of a program file: ".exe" on Windows, where the program search
// finds a program by it, none on POSIX.
extern const char kProgramSuffix[];

// The program file of the tool `name` (such as "unzip"), as the program
// search finds it along PATH; `name` itself when none is found, so that
// starting it fails and says so.
std::string tool_path(const std::string& name);

// Sets the environment variable `name` of this process to `value`, or
// removes it for nullopt; programs started afterwards inherit it.
void set_environment(const std::string& name,
                     const std::optional<std::string>& value);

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
// same name) and an empty standard input, and waits for it. On Windows the
// arguments are quoted so that the program's C runtime splits its command
// line back into `argv`.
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
