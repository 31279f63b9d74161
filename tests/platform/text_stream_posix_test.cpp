/*
 * Checks on POSIX that a TextReader reports a directory it did open as a read Error, not as the
 * End, and that a failed open carries errno, ENOENT for a missing name.
 */
#include "platform/text_stream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace {

class TextStreamPosixTest : public testing_support::TempDirTest {};

TEST_F(TextStreamPosixTest, ReadErrorIsToldApartFromTheEnd) {
  std::filesystem::create_directory("dir");
  platform::TextReader reader;
  ASSERT_TRUE(
      reader.open("dir").ok());  // a directory opens, but cannot be read
  std::string line;
  EXPECT_EQ(reader.read_line(line, 4096), platform::ReadStatus::Error);
  EXPECT_EQ(reader.open("missing").code, ENOENT);
}

}  // namespace
