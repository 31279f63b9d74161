/*
 * Checks that the directory reader lists files and subdirectories alike under any spelling of the
 * path, and fails with ENOENT and stays closed for a missing or empty path.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

class DirectoryTest : public testing_support::TempDirTest {};

// Reads the whole listing into a set, then checks that one more next after the end still returns
// false.
std::set<std::string> read_all(const std::string& path) {
  platform::DirectoryReader reader;
  EXPECT_TRUE(reader.open(path).ok()) << path;
  std::set<std::string> names;
  std::string name;
  while (reader.next(name)) names.insert(name);
  EXPECT_FALSE(reader.next(name)) << path;
  return names;
}

TEST_F(DirectoryTest, YieldsFilesAndDirectoriesAlike) {
  std::filesystem::create_directory("bad");
  testing_support::write_file("bad/file.MSG", "");
  std::filesystem::create_directory("bad/sub.msg");
  const std::set<std::string> expected = {".", "..", "file.MSG", "sub.msg"};
  const std::string with_separator =
      std::string("bad") + platform::kPathSeparator;
  // A trailing separator must give the same listing as the bare name.
  for (const std::string& path : {std::string("bad"), with_separator})
    EXPECT_EQ(read_all(path), expected) << path;
  // The absolute path built from the fixture's directory reaches the same entries.
  EXPECT_EQ(read_all(dir() + platform::kPathSeparator + "bad"), expected);
}

TEST_F(DirectoryTest, MissingDirectory) {
  testing_support::write_file("file", "");
  // An empty path fails just like a missing one: ENOENT, a closed reader and no names from next.
  for (const char* path : {"missing", ""}) {
    platform::DirectoryReader reader;
    EXPECT_EQ(reader.open(path).code, ENOENT) << '"' << path << '"';
    EXPECT_FALSE(reader.is_open()) << '"' << path << '"';
    std::string name;
    EXPECT_FALSE(reader.next(name)) << '"' << path << '"';
  }
  platform::DirectoryReader reader;
  // Opening a regular file as a directory fails; the test does not fix which error code comes
  // back.
  EXPECT_FALSE(reader.open("file").ok());
}

}  // namespace
