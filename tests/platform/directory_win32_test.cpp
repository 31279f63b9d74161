/*
 * Checks on Windows that the directory reader accepts a path with backslashes or slashes, with or
 * without a trailing separator, or with a leading ".\", and lists the same four entries for each.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

class DirectoryWin32Test : public testing_support::TempDirTest {};

// Both separators name the directory; the search pattern is ours to add.
TEST_F(DirectoryWin32Test, EitherSeparatorNamesTheDirectory) {
  std::filesystem::create_directories("a/b");
  testing_support::write_file("a/b/1.MSG", "");
  testing_support::write_file("a/b/sub.msg", "");
  const std::set<std::string> expected = {".", "..", "1.MSG", "sub.msg"};
  // Each spelling gets its own reader, so a failure points to one path alone.
  for (const char* path : {"a\\b", "a/b", "a\\b\\", "a/b/", ".\\a\\b"}) {
    platform::DirectoryReader reader;
    ASSERT_TRUE(reader.open(path).ok()) << path;
    std::set<std::string> names;
    std::string name;
    while (reader.next(name)) names.insert(name);
    EXPECT_EQ(names, expected) << path;
  }
}

}  // namespace
