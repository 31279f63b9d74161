#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;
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

// A move to another file system, as the in-process move does one: the
// rename fails with EXDEV, and so does the kernel's copy between the two,
// so the bytes go through a buffer; then the source goes. The other file
// system is the tmpfs of /dev/shm.
TEST_F(FilePosixTest, MoveAcrossFileSystemsCopiesAndRemovesTheSource) {
  struct stat here {};
  struct stat there {};
  if (::stat(".", &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "/dev/shm is no other file system than " << dir();
  std::string pattern = "/dev/shm/nodetools-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    GTEST_SKIP() << "cannot make a directory in /dev/shm: "
                 << std::strerror(errno);
  // Removed however the test ends.
  struct Remover {
    std::string path;
    ~Remover() { fs::remove_all(path); }
  } other{pattern};
  // More than one round of the buffer.
  const std::string bytes(200000, 'p');
  struct Case {
    const char* name;
    const char* before;  // what stands at the target; nullptr: nothing
  } cases[] = {
      {"to a new name", nullptr},
      {"over a file", "older"},
  };
  for (const Case& c : cases) {
    const std::string target = other.path + "/moved";
    write_file("a", bytes);
    if (c.before) write_file(target, c.before);
    EXPECT_TRUE(platform::file_move("a", target).ok()) << c.name;
    EXPECT_FALSE(exists("a")) << c.name;
    EXPECT_EQ(read_file(target), bytes) << c.name;
    EXPECT_EQ(testing_support::list_dir(other.path),
              std::vector<std::string>{"moved"})
        << c.name;
    fs::remove(target);
  }
  // Never into a directory, and the source stays.
  fs::create_directory(other.path + "/dir");
  write_file("a", bytes);
  EXPECT_EQ(platform::file_move("a", other.path + "/dir").code, EISDIR);
  EXPECT_EQ(read_file("a"), bytes);
  EXPECT_TRUE(fs::is_empty(other.path + "/dir"));
}

TEST_F(FilePosixTest, SeparatorsOfThePaths) {
  EXPECT_EQ(platform::kPathSeparator, '/');
  EXPECT_TRUE(platform::is_path_separator('/'));
  EXPECT_FALSE(platform::is_path_separator('\\'));
  EXPECT_EQ(platform::find_last_separator("a/b\\c"), 1u);
  EXPECT_EQ(platform::find_last_separator("a\\c"), std::string::npos);
}

}  // namespace
