/*
 * Reads a small regular file whole on POSIX with its device, inode and modification time, all
 * taken through one descriptor so they describe the same file. read_file_stamp opens without
 * following a final link or blocking; read_open_file checks kind and size with fstat, then reads.
 */
#include "platform/file_stamp.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_error.h"

namespace platform {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// Seconds times 10^9 plus nanoseconds: 3 s and 7 ns give 3000000007.
std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond +
         time.tv_nsec;
}

// Reads what is left of `fd`, at most `limit` bytes, into `content`.
int read_all(int fd, std::size_t limit, std::string& content) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    content.append(buffer, static_cast<std::size_t>(got));
    // Checked again while reading, for a file that grew after fstat; exactly `limit` bytes passes.
    if (content.size() > limit) return EFBIG;
  }
}

int read_open_file(int fd, std::size_t limit, FileStamp& result) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return EFBIG;
  timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return errno;
  result.volume = static_cast<std::uint64_t>(st.st_dev);
  result.index = static_cast<std::uint64_t>(st.st_ino);
  result.modified = nanoseconds(st.st_mtim);
  // Integer division truncates toward zero: 1.9 s gives age 1, and a time 0.5 s ahead gives 0.
  result.age_seconds =
      (nanoseconds(now) - result.modified) / kNanosecondsPerSecond;
  return read_all(fd, limit, result.content);
}

}  // namespace

Status read_file_stamp(const std::string& path, std::size_t limit,
                       FileStamp& result) {
  result = FileStamp();
  // Not blocking: a FIFO in the file's place must not stall the caller
  // before fstat tells what it is.
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  // O_NOFOLLOW fails with ELOOP on a symbolic link, reported as EINVAL like any file that is not
  // regular.
  if (fd < 0) return status_from_errno(errno == ELOOP ? EINVAL : errno);
  int error = read_open_file(fd, limit, result);
  ::close(fd);
  return status_from_errno(error);
}

}  // namespace platform
