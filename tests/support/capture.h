#pragma once

#include <string>

namespace testing_support {

// Captures what the process writes to standard output from its construction
// to take(), or to its end when take() is never called. The bytes are kept
// exactly: on Windows too, where GoogleTest's own capture reads them back
// in text mode and drops every CR.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture and returns the exact bytes written.
  std::string take();

 private:
  std::string dir_;   // a directory of its own, removed by take()
  std::string path_;  // the file in it that standard output goes to
  int saved_ = -1;    // the descriptor standard output had before
};

}  // namespace testing_support
