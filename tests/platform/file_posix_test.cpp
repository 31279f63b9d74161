#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::write_file;

class FilePosixTest : public testing_support::TempDirTest {};

TEST_F(FilePosixTest, SameFile) {
  write_file("a", "");
  write_file("b", "");
  std::filesystem::create_hard_link("a", "a2");
  EXPECT_TRUE(platform::same_file("a", "a2"));
  EXPECT_TRUE(platform::same_file("a", "./a"));
  EXPECT_FALSE(platform::same_file("a", "b"));
  EXPECT_FALSE(platform::same_file("a", "missing"));
}

// File names tell letter case apart: every spelling is a file of its own.
TEST_F(FilePosixTest, LetterCaseMakesAnotherName) {
  write_file("NODE.BSY", "");
  EXPECT_FALSE(platform::file_exists("node.bsy"));
  EXPECT_TRUE(platform::file_create_exclusive("node.bsy").ok());
  EXPECT_FALSE(platform::same_file("NODE.BSY", "node.bsy"));
}

TEST_F(FilePosixTest, SeparatorsOfThePaths) {
  EXPECT_EQ(platform::kPathSeparator, '/');
  EXPECT_TRUE(platform::is_path_separator('/'));
  EXPECT_FALSE(platform::is_path_separator('\\'));
  EXPECT_EQ(platform::find_last_separator("a/b\\c"), 1u);
  EXPECT_EQ(platform::find_last_separator("a\\c"), std::string::npos);
}

}  // namespace
