#include "platform/file_stamp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FileStampPosixTest : public testing_support::TempDirTest {};

// A link is not followed, even to a regular file, and a FIFO does not make
// the read wait for a writer.
TEST_F(FileStampPosixTest, OnlyARegularFileIsRead) {
  testing_support::write_file("file", "4711\n");
  fs::create_symlink("file", "link");
  fs::create_symlink("nothing", "dangling");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  for (const char* name : {"link", "dangling", "fifo"}) {
    platform::FileStamp stamp;
    EXPECT_EQ(platform::read_file_stamp(name, 69, stamp).code, EINVAL) << name;
  }
}

}  // namespace
