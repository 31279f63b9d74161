/*
 * Checks on POSIX how run_process reports a child's end and its failures to start, and that a
 * child inherits only descriptors 0, 1 and 2. open_descriptors lists this process's descriptors
 * from /proc/self/fd, so a test can compare the list from before and after it opens files through
 * File, TextWriter and DirectoryReader. PlainDescriptor holds a descriptor opened without
 * close-on-exec, which only the layer's own closing at start can keep from a child. fakeprog,
 * started from FAKEPROG_PATH, answers by its exit code or by files it writes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/text_stream.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::StartStatus;

class ProcessPosixTest : public testing_support::TempDirTest {};

// The descriptors this process holds, less the one that reads the list.
std::vector<int> open_descriptors() {
  std::vector<int> fds;
  // opendir itself opens a descriptor, so that descriptor shows up in the listing it reads.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd";
    return fds;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    // Leaving out the stream's own descriptor keeps it from counting as one the code under test
    // opened.
    if (fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  // std::set_difference in the tests needs both lists sorted.
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Descriptor numbers one a line, the form fakeprog --fds writes.
std::string descriptor_lines(const std::vector<int>& fds) {
  std::string lines;
  for (int fd : fds) lines += std::to_string(fd) + "\n";
  return lines;
}

// A descriptor opened behind the layer's back, without close-on-exec, as a
// library or whoever started us may leave one.
class PlainDescriptor {
 public:
  explicit PlainDescriptor(int fd) : fd_(fd) {}
  // A failed open or dup gives -1, which is skipped here.
  ~PlainDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Without copying, no two objects can close the same descriptor number.
  PlainDescriptor(const PlainDescriptor&) = delete;
  PlainDescriptor& operator=(const PlainDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST_F(ProcessPosixTest, SignalsEndingTheChildComeBackAsExitCodes) {
  struct Case {
    const char* option;
    int exit_code;
  } cases[] = {
      {"--signal=9", 128 + SIGKILL},
      {"--signal=15", 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    platform::ProcessResult result = platform::run_process(
        FAKEPROG_PATH, std::string("fakeprog ") + c.option);
    EXPECT_EQ(result.status, StartStatus::Exited) << c.option;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.option;
  }
}

// Every descriptor that File, TextWriter and DirectoryReader open is
// close-on-exec, so no program started by any means inherits it.
TEST_F(ProcessPosixTest, DescriptorsOfTheLayerAreCloseOnExec) {
  testing_support::write_file("data.bin", "bytes");
  std::vector<int> before = open_descriptors();
  platform::File file;
  ASSERT_TRUE(file.open("data.bin", platform::OpenMode::Read).ok());
  platform::TextWriter writer;
  ASSERT_TRUE(writer.open_write("text.txt").ok());
  platform::DirectoryReader reader;
  ASSERT_TRUE(reader.open(".").ok());
  std::vector<int> after = open_descriptors();

  std::vector<int> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  // One new descriptor each for the File, the TextWriter and the DirectoryReader; the message
  // lists the numbers if there are more or fewer.
  EXPECT_EQ(added.size(), 3u) << "new descriptors: " << descriptor_lines(added);
  for (int fd : added) {
    // F_GETFD gives the descriptor flags, or a negative value for a descriptor that is not open.
    int flags = ::fcntl(fd, F_GETFD);
    ASSERT_GE(flags, 0) << "descriptor " << fd;
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
}

TEST_F(ProcessPosixTest, ChildInheritsOnlyStandardDescriptors) {
  // A closed standard descriptor would be taken by a file opened below.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0)
      GTEST_SKIP() << "the test runner closed descriptor " << fd;

  testing_support::write_file("data.bin", "bytes");
  platform::File file;
  ASSERT_TRUE(file.open("data.bin", platform::OpenMode::Read).ok());
  platform::TextWriter writer;
  ASSERT_TRUE(writer.open_write("text.txt").ok());
  platform::DirectoryReader reader;
  ASSERT_TRUE(reader.open(".").ok());
  PlainDescriptor plain(::open("data.bin", O_RDONLY));
  // 3 or above shows it took no standard slot, since those were found open above.
  ASSERT_GE(plain.get(), 3);
  PlainDescriptor duplicate(::dup(plain.get()));
  ASSERT_GE(duplicate.get(), 3);
  // Without close-on-exec only the layer's own closing keeps them out.
  for (int fd : {plain.get(), duplicate.get()})
    ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  // Three standard, three of the layer and two plain make eight, so a child that lists only three
  // shows the others were really closed.
  ASSERT_GE(open_descriptors().size(), 8u);

  platform::ProcessResult result = platform::run_process(
      FAKEPROG_PATH, "fakeprog --fds=" + dir() + "/fds.txt");
  ASSERT_EQ(result.status, StartStatus::Exited);
  ASSERT_EQ(result.exit_code, 0);
  // Each number on its own line, as descriptor_lines writes them; anything beyond 0, 1 and 2 was
  // inherited.
  EXPECT_EQ(testing_support::read_file("fds.txt"), "0\n1\n2\n");
}

TEST_F(ProcessPosixTest, FailuresToStartAreNoExitCode) {
  testing_support::write_file("plain.txt", "not a program\n");
  // owner_all sets the execute bit, so plain.txt fails for its content and not for its
  // permissions.
  std::filesystem::permissions("plain.txt", std::filesystem::perms::owner_all);
  testing_support::write_file("noexec", "#!/bin/sh\n");
  std::filesystem::create_directory("dir");
  struct Case {
    const char* path;
    StartStatus status;
  } cases[] = {
      {"./missing", StartStatus::NotFound},
      {"./nodir/prog", StartStatus::NotFound},
      {"./noexec", StartStatus::NotExecutable},     // no execute permission
      {"./plain.txt", StartStatus::NotExecutable},  // executable, no format
      {"./dir", StartStatus::NotExecutable},
  };
  for (const Case& c : cases) {
    // The child never starts, so the words of the command line do not matter.
    platform::ProcessResult result = platform::run_process(c.path, "x");
    EXPECT_EQ(result.status, c.status) << c.path;
    // Even without an exit code, the status still carries the system's error.
    EXPECT_FALSE(result.error.ok()) << c.path;
  }
}

// A command line of blanks names no program.
TEST_F(ProcessPosixTest, CommandLineWithoutWords) {
  platform::ProcessResult result = platform::run_process(FAKEPROG_PATH, " \t ");
  // An existing program with no words to pass is a plain failure, not NotFound or NotExecutable.
  EXPECT_EQ(result.status, StartStatus::Failed);
  EXPECT_EQ(result.error.code, EINVAL);
}

}  // namespace
