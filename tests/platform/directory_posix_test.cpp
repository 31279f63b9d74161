/*
 * Checks on POSIX that the directory reader lists "." and "..", a regular file, a subdirectory and
 * a symlink whose target is missing, with no entry hidden.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

class DirectoryPosixTest : public testing_support::TempDirTest {};

TEST_F(DirectoryPosixTest, YieldsEveryKindOfEntry) {
  testing_support::write_file("file.MSG", "");
  std::filesystem::create_directory("sub.msg");
  std::filesystem::create_symlink("nowhere", "dangling");
  platform::DirectoryReader reader;
  ASSERT_TRUE(reader.open(".").ok());
  std::set<std::string> names;
  std::string name;
  while (reader.next(name)) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "file.MSG", "sub.msg",
                                          "dangling"}));
  // Once the listing is exhausted, next keeps returning false.
  EXPECT_FALSE(reader.next(name));
}

}  // namespace
