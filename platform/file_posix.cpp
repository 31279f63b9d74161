/*
 * Implements the file layer on Linux with raw system calls, each descriptor it opens marked
 * O_CLOEXEC. File keeps its descriptor in the integer handle_, and fd_of narrows it back for each
 * call. Copies try a reflink, then copy_file_range, then a buffer in user space; file_move copies
 * only across file systems, staging the copy under a ".moving" name. Durable creation writes an
 * unnamed O_TMPFILE file, syncs it and links it into place, or stages it under a name with the
 * process id; DurableSet holds one descriptor per device and flushes each with syncfs.
 */
#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_error.h"

namespace platform {

namespace {

// The field is intptr_t so that it can also hold a Windows handle; a POSIX descriptor fits in int.
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Maps each OpenMode to open(2) flags; modes with O_CREAT get permission 0666 from File::open,
// narrowed by the umask.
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
    case OpenMode::Truncate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the flag stays set on the
    // open file afterwards.
    case OpenMode::ReadAppendNoWait:
      return O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK;
  }
  // Reached only for a value outside the enum, as a cast could produce.
  return O_RDONLY;
}

// Sockets, FIFOs and devices all fall into Other.
FileKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

// Writes all `count` bytes of `data` to `fd`, or fails.
Status write_all(int fd, const char* data, std::size_t count) {
  // write may put fewer bytes than asked; the loop goes on from where it stopped until count
  // reaches 0, so a count of 0 writes nothing.
  while (count > 0) {
    ssize_t put = ::write(fd, data, count);
    // A signal came before anything was written; the same call is made again.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return last_error();
    data += put;
    count -= static_cast<std::size_t>(put);
  }
  return {};
}

// Copies what is left of `in` to `out` through a buffer, for file systems
// that cannot copy in the kernel.
Status copy_through_buffer(int in, int out) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    // A read of 0 is the end of `in`.
    if (got == 0) return {};
    Status status = write_all(out, buffer, static_cast<std::size_t>(got));
    if (!status.ok()) return status;
  }
}

// Copies the whole of `in` to the empty `out`: a reflink shares the blocks,
// copy_file_range copies within the kernel.
Status copy_contents(int in, int out) {
  // Whether the file system may share blocks; asked until it says no.
  static bool may_clone = true;
  if (may_clone) {
    // FICLONE makes `out` share all of `in`'s blocks in one step, when both lie on one file system
    // that shares blocks.
    if (::ioctl(out, FICLONE, in) == 0) return {};
    // These errors mean cloning is not supported, so later copies in this process skip the
    // attempt; any other error leaves it to be tried next time.
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL)
      may_clone = false;
  }
  for (;;) {
    // Each call copies up to 2^30 bytes from the current offsets of both descriptors and advances
    // them; the loop ends when a call returns 0 at the end of `in`.
    ssize_t done =
        ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (done < 0 && errno == EINTR) continue;
    // The kernel cannot copy between these two files; the buffer copy goes on from the offsets
    // copy_file_range left, so bytes already copied are not copied again.
    if (done < 0 && (errno == EINVAL || errno == ENOSYS || errno == EXDEV ||
                     errno == EOPNOTSUPP))
      return copy_through_buffer(in, out);
    if (done < 0) return last_error();
    if (done == 0) return {};
  }
}

}  // namespace

const char kPathSeparator = '/';
const std::size_t kMaxPathLength = PATH_MAX;

bool is_path_separator(char c) { return c == '/'; }

// rfind gives npos for a path without '/', which directory_of reads as a bare name.
std::size_t find_last_separator(std::string_view path) {
  return path.rfind('/');
}

// stat follows symbolic links, so a link to nothing reads as Missing with the error set.
FileStatus file_status(const std::string& path) {
  FileStatus result;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    result.error = last_error();
    return result;
  }
  result.kind = kind_of(st);
  result.size = static_cast<std::uint64_t>(st.st_size);
  // ctime, not mtime, because it also changes on a rename. Seconds times 10^9 plus nanoseconds
  // give one count: 2 s and 5 ns give 2000000005.
  result.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 +
                   st.st_ctim.tv_nsec;
  return result;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat, unlike file_status: a symbolic link exists even when its target does not.
  return ::lstat(path.c_str(), &st) == 0;
}

Status file_delete(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? Status{} : last_error();
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode together name one file, so two spellings of it, or two hard links, match; if
  // either stat fails the answer is false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status file_rename_noreplace(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the check and the rename one atomic step, failing with EEXIST when `to`
  // exists.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0)
    return {};
  // Only EINVAL or ENOSYS, meaning the flag or the call is not available, lead to the link path;
  // any other error, EEXIST included, goes back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // The file system cannot rename without replacing: a hard link fails
  // with EEXIST when the target exists, which gives the same guarantee.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  // Until this unlink the file is under both names.
  if (::unlink(from.c_str()) != 0) return last_error();
  return {};
}

Status file_rename_replace(const std::string& from, const std::string& to) {
  // rename(2) replaces an existing `to` in one atomic step.
  return ::rename(from.c_str(), to.c_str()) == 0 ? Status{} : last_error();
}

Status file_move(const std::string& from, const std::string& to) {
  // Within one file system a rename is the whole move.
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return last_error();
  // Another file system: the whole copy is made beside the target first,
  // so that the target is either as it was or the whole file.
  struct stat st;
  // A directory target fails with EISDIR before anything is copied, as the same-volume rename
  // would also refuse it.
  if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return status_from_errno(EISDIR);
  // The staging name sits in the target's directory, so the final rename stays on one file system
  // and replaces `to` in one step; "b/x" stages as "b/x.moving".
  const std::string part = to + ".moving";
  ::unlink(part.c_str());
  // file_copy_new refuses an existing target, which is why a staging file left by an earlier
  // attempt is unlinked first.
  Status status = file_copy_new(from, part);
  if (!status.ok()) return status;
  // On a failed rename the staged copy is removed and `to` is as it was.
  if (::rename(part.c_str(), to.c_str()) != 0) {
    status = last_error();
    ::unlink(part.c_str());
    return status;
  }
  // `from` is removed only after `to` holds the whole file.
  return ::unlink(from.c_str()) == 0 ? Status{} : last_error();
}

Status file_copy_new(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  // O_EXCL makes the copy fail with EEXIST when `to` exists; 0666 is narrowed by the umask.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    Status status = last_error();
    ::close(in);
    return status;
  }
  Status status = copy_contents(in, out);
  // A close error counts only when the copy itself succeeded, so the first error is the one
  // returned.
  if (::close(out) != 0 && status.ok()) status = last_error();
  ::close(in);
  // `to` was created here under O_EXCL, so removing the partial copy loses nothing that was there
  // before.
  if (!status.ok()) ::unlink(to.c_str());
  return status;
}

DurableSet::~DurableSet() {
  for (const Volume& volume : volumes_) ::close(fd_of(volume.handle));
}

// A path already in the set is ignored. A missing path is looked up through its directory; when
// neither can be stat'ed the path is kept but no volume is opened for it.
void DurableSet::add(const std::string& path) {
  for (const std::string& known : paths_)
    if (known == path) return;
  paths_.push_back(path);
  std::string where = path;
  struct stat st;
  if (::stat(where.c_str(), &st) != 0) {
    where = directory_of(path);
    if (::stat(where.c_str(), &st) != 0) return;
  }
  // One descriptor per device suffices: syncfs on it flushes every file on that file system.
  for (const Volume& volume : volumes_)
    if (volume.device == st.st_dev) return;
  // The descriptor may be on a file or a directory, since syncfs takes either; O_NONBLOCK keeps
  // the open from waiting on a FIFO.
  int fd = ::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // The path added is stored, not its directory, so sync reports the caller's own path; after a
  // failed open the device stays unrecorded, and a later path there tries again.
  if (fd >= 0) volumes_.push_back({st.st_dev, fd, path});
}

Status DurableSet::sync(std::string& failed_path) {
  Status first;
  for (const Volume& volume : volumes_) {
    // Every volume is synced and closed even after a failure; only the first error and its path
    // are kept.
    if (::syncfs(fd_of(volume.handle)) != 0 && first.ok()) {
      first = last_error();
      failed_path = volume.path;
    }
    ::close(fd_of(volume.handle));
  }
  volumes_.clear();
  // Emptied either way, so the set can be filled again.
  paths_.clear();
  return first;
}

namespace {

// Writes all of `data` to `fd` and makes it durable.
Status write_durably(int fd, std::string_view data) {
  Status status = write_all(fd, data.data(), data.size());
  if (!status.ok()) return status;
  // fdatasync flushes the data and the size, not other metadata such as times.
  return ::fdatasync(fd) == 0 ? Status{} : last_error();
}

Status sync_directory(const std::string& dir) {
  // fsync on the directory makes a name just linked into it durable.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  Status status = ::fsync(fd) == 0 ? Status{} : last_error();
  ::close(fd);
  return status;
}

// file_create_durable where the file system has no unnamed files: written
// under a name of this process's own, then linked.
Status create_durable_through_name(const std::string& path,
                                   std::string_view data) {
  // The process id keeps two processes creating one path apart: "flag" in process 123 is staged as
  // "flag.123"; O_EXCL fails when that name exists.
  const std::string temp = path + "." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  Status status = write_durably(fd, data);
  if (::close(fd) != 0 && status.ok()) status = last_error();
  // link, unlike rename, fails with EEXIST when `path` exists, so an existing file is never
  // replaced, and the data is synced before the name appears.
  if (status.ok() && ::link(temp.c_str(), path.c_str()) != 0)
    status = last_error();
  ::unlink(temp.c_str());
  return status;
}

}  // namespace

Status file_create_durable(const std::string& path, std::string_view data) {
  const std::string dir = directory_of(path);
  // An unnamed file gets its name only once it is whole and on the disk: a
  // crash at any moment leaves nothing under any name.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  // These errors mean the file system or kernel has no O_TMPFILE, so the named staging path takes
  // over.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    Status status = create_durable_through_name(path, data);
    return status.ok() ? sync_directory(dir) : status;
  }
  if (fd < 0) return last_error();
  Status status = write_durably(fd, data);
  if (status.ok()) {
    // Linking through /proc/self/fd gives the unnamed file its name; AT_SYMLINK_FOLLOW makes
    // linkat use the file the descriptor refers to, and it fails with EEXIST when `path` exists.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                 AT_SYMLINK_FOLLOW) != 0)
      status = last_error();
  }
  // The data is on the disk already: a close can report nothing new.
  ::close(fd);
  // The directory is synced only after success, which makes the new name durable.
  return status.ok() ? sync_directory(dir) : status;
}

Status file_create_exclusive(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  return ::close(fd) == 0 ? Status{} : last_error();
}

// Not owned, so close and the destructor leave standard output open.
File File::standard_output() {
  File out;
  out.handle_ = STDOUT_FILENO;
  out.owned_ = false;
  return out;
}

// Any file already open in this object is closed first.
Status File::open(const std::string& path, OpenMode mode) {
  close();
  int fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  handle_ = fd;
  owned_ = true;
  append_ = (open_flags(mode) & O_APPEND) != 0;
  return {};
}

// One read call: `done` may be less than `count` before the end, and 0 means the end; only a
// signal makes it retry.
Status File::read(void* data, std::size_t count, std::size_t& done) {
  done = 0;
  ssize_t got;
  do {
    got = ::read(fd_of(handle_), data, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return last_error();
  done = static_cast<std::size_t>(got);
  return {};
}

// Unlike read, loops until `count` bytes or the end and never moves the position: 100 bytes asked
// at offset 50 of a 120-byte file give done = 70.
Status File::read_at(std::uint64_t offset, void* data, std::size_t count,
                     std::size_t& done) {
  done = 0;
  char* out = static_cast<char*>(data);
  while (done < count) {
    ssize_t got = ::pread(fd_of(handle_), out + done, count - done,
                          static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return {};
}

Status File::write(const void* data, std::size_t count) {
  return write_all(fd_of(handle_), static_cast<const char*>(data), count);
}

Status File::size(std::uint64_t& result) {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) return last_error();
  result = static_cast<std::uint64_t>(st.st_size);
  return {};
}

Status File::kind(FileKind& result) {
  struct stat st;
  if (::fstat(fd_of(handle_), &st) != 0) return last_error();
  result = kind_of(st);
  return {};
}

Status File::truncate(std::uint64_t length) {
  return ::ftruncate(fd_of(handle_), static_cast<off_t>(length)) == 0
             ? Status{}
             : last_error();
}

// fdatasync covers the data and the size, as the header asks, without the times.
Status File::sync() {
  return ::fdatasync(fd_of(handle_)) == 0 ? Status{} : last_error();
}

Status File::close() {
  // Closing a closed File is no error.
  if (handle_ < 0) return {};
  // An unowned descriptor is only forgotten; either way handle_ becomes -1, and a close error is
  // still returned.
  Status status =
      !owned_ || ::close(fd_of(handle_)) == 0 ? Status{} : last_error();
  handle_ = -1;
  return status;
}

}  // namespace platform
