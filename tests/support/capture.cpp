#include "tests/support/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/text_stream.h"
#include "tests/support/files.h"
#include "tests/support/stdout_redirect.h"

namespace testing_support {

StdoutCapture::StdoutCapture() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  path_ = (std::filesystem::temp_directory_path() /
           ("nodetools-stdout-" + std::to_string(random() % 1000000000)))
              .string();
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
  saved_ = -1;
  std::string bytes = read_file(path_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  return bytes;
}

}  // namespace testing_support
