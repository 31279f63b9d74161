#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::ReadWriteCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::Append:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::CreateNew:
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

}  // namespace

const char kPathSeparator = '/';
const std::size_t kMaxPathLength = PATH_MAX;

FileStatus file_status(const std::string& path) {
  FileStatus result;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISREG(st.st_mode))
    result.kind = FileKind::Regular;
  else if (S_ISDIR(st.st_mode))
    result.kind = FileKind::Directory;
  else
    result.kind = FileKind::Other;
  result.size = static_cast<std::uint64_t>(st.st_size);
  return result;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

int file_delete(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int file_rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot rename without replacing: a hard link fails
  // with EEXIST when the target exists, which gives the same guarantee.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) return errno;
  return 0;
}

int file_create_exclusive(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  return ::close(fd) == 0 ? 0 : errno;
}

File::~File() { close(); }

File::File(File&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

int File::open(const std::string& path, OpenMode mode) {
  close();
  int fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  handle_ = fd;
  return 0;
}

int File::read(void* data, std::size_t count, std::size_t& done) {
  done = 0;
  ssize_t got;
  do {
    got = ::read(fd_of(handle_), data, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno;
  done = static_cast<std::size_t>(got);
  return 0;
}

int File::read_at(std::uint64_t offset, void* data, std::size_t count,
                  std::size_t& done) {
  done = 0;
  char* out = static_cast<char*>(data);
  while (done < count) {
    ssize_t got = ::pread(fd_of(handle_), out + done, count - done,
                          static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

int File::write(const void* data, std::size_t count) {
  const char* in = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t put = ::write(fd_of(handle_), in, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    in += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

int File::size(std::uint64_t& result) {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) return errno;
  result = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int File::truncate(std::uint64_t length) {
  return ::ftruncate(fd_of(handle_), static_cast<off_t>(length)) == 0 ? 0
                                                                       : errno;
}

int File::close() {
  if (handle_ < 0) return 0;
  int result = ::close(fd_of(handle_)) == 0 ? 0 : errno;
  handle_ = -1;
  return result;
}

}  // namespace platform
