#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/text_stream.h"

namespace testing_support {

// Captures what the process writes to standard output from its construction
// to take(), or to its end when take() is never called.
class StdoutCapture {
 public:
  StdoutCapture() { testing::internal::CaptureStdout(); }
  ~StdoutCapture() {
    if (capturing_) take();
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture and returns the exact bytes written.
  std::string take() {
    platform::text_stdout().flush();
    capturing_ = false;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool capturing_ = true;
};

}  // namespace testing_support
