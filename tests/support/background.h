#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A program started without waiting for it, so that the test can act while
// it runs: wait for a file it makes, send it a signal. A program still
// running when its owner goes away is killed and reaped, so that a failed
// test leaves none behind.
class Background {
 public:
  Background() = default;
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts the program file `program` (no shell, no PATH search) with the
  // argument vector `argv`, argv[0] included, in the current directory, as
  // a shell would: every signal at its default, those of `blocked` blocked
  // and no other. On Windows the program gets a console of its own, for
  // the console events that signal() sends, and `blocked` means nothing.
  // Standard input is empty; standard output goes to the file `out_path`,
  // created anew, or when it is empty to a pipe whose reading end is already
  // closed; standard error goes to the file `err_path`. Returns false, after a
  // test failure, when the program cannot start.
  bool start(const std::string& program, const std::vector<std::string>& argv,
             const std::string& out_path, const std::string& err_path,
             const std::vector<int>& blocked = {});

  // Sends the signal `signal_number`. On Windows SIGINT is Ctrl+C and
  // SIGBREAK Ctrl+Break, sent to the program's console and so to every
  // program it started as well; there is no other. Returns false when the
  // program has ended already or the signal cannot be sent.
  bool signal(int signal_number);

  // Waits until the file `path` exists. Returns false when the program
  // ended without making it.
  bool wait_for_file(const std::string& path);

  // Waits for the program to end. Returns its exit status, 128 + the number
  // of the signal that ended it, or -1 when it never started.
  int wait();

 private:
  // Takes the program's status when it has ended; with `block`, waits.
  bool reap(bool block);

  // The program: its pid on POSIX, its process handle on Windows.
  std::intptr_t process_ = 0;
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace testing_support
