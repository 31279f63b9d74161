/*
 * StdoutCapture sends standard output to a file in a fresh temporary directory; take() restores it
 * and reads that file back. Both flush the platform text stream and C stdout first, so buffered
 * bytes land on the right side of the switch.
 */
#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/text_stream.h"
#include "tests/support/files.h"
#include "tests/support/stdout_redirect.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

StdoutCapture::StdoutCapture() {
  dir_ = make_temp_dir();
  if (dir_.empty()) return;  // the test has failed already
  path_ = dir_ + "/stdout";
  platform::text_stdout().flush();
  std::fflush(stdout);
  saved_ = redirect_stdout(path_);
  if (saved_ < 0) ADD_FAILURE() << "cannot capture standard output";
}

StdoutCapture::~StdoutCapture() {
  if (saved_ >= 0) take();
}

std::string StdoutCapture::take() {
  if (saved_ < 0) return "";
  platform::text_stdout().flush();
  std::fflush(stdout);
  restore_stdout(saved_);
  // With saved_ at -1, a second take() and the destructor do nothing.
  saved_ = -1;
  std::string bytes = read_file(path_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  return bytes;
}

}  // namespace testing_support
