// File operations. Every operation that can fail returns a Status (see
// status.h). Every file the layer opens stays out of started programs
// (close-on-exec on POSIX, a handle that is not inherited on Windows), and on
// Windows is opened without any sharing restriction, as C runtime files are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// The directory separator that the programs put into the paths they build:
// '/' on POSIX, '\\' on Windows.
extern const char kPathSeparator;

// True for every character that separates directories in a path the user
// gives: '/' on POSIX; '\\' and '/' on Windows, which takes both.
bool is_path_separator(char c);

// The position of the last separator in `path`, or npos when it has none.
std::size_t find_last_separator(std::string_view path);

// The longest path the OS takes, terminator included (PATH_MAX on POSIX,
// MAX_PATH on Windows): a path of this many characters or more can never
// name a file.
extern const std::size_t kMaxPathLength;

enum class FileKind { Missing, Regular, Directory, Other };

struct FileStatus {
  FileKind kind = FileKind::Missing;
  std::uint64_t size = 0;
  // When the entry last changed, its data or its name (a rename counts on
  // POSIX), in the system's own unit: only compared with another's.
  std::int64_t changed = 0;
  Status error;  // why the status could not be read; Ok when it was
};

// Status of `path`, following symbolic links. A path that cannot be
// examined has kind Missing and `error` set.
FileStatus file_status(const std::string& path);

// True when `path` names an existing entry of any kind.
bool file_exists(const std::string& path);

Status file_delete(const std::string& path);

// True when both paths name one existing file, as two spellings of a name
// do on a file system that ignores letter case.
bool same_file(const std::string& a, const std::string& b);

// Renames `from` to `to`; fails with Exists when `to` exists, and never
// replaces it. This is what makes a flag file a lock between processes. On
// Windows it fails with LostRace while another program is renaming `from`,
// or holds it open without letting others delete it.
Status file_rename_noreplace(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing `to` when it exists.
Status file_rename_replace(const std::string& from, const std::string& to);

// Moves the file `from` to `to`, replacing a file `to`, as the command
// interpreter's "move /Y" does: a rename, or across volumes a copy after
// which `from` is deleted. Fails when `to` is a directory; the caller puts
// the file's own name behind a directory itself. On a failed copy `to` is
// as it was.
Status file_move(const std::string& from, const std::string& to);

// Creates `path` as a new empty file; fails with Exists when it exists.
Status file_create_exclusive(const std::string& path);

// The directory that holds `path`, as the path writes it: "." for a bare
// name.
std::string directory_of(const std::string& path);

// Files to be made durable together, so that a power cut cannot take back
// what was written to them: on POSIX one sync of each file system that
// holds one of them (which makes everything written there durable, the
// directories that list them too), on Windows each file's buffers flushed
// (NTFS journals its directories itself). A path that does not exist counts
// by its directory. On POSIX the set holds a descriptor of each file system
// from the moment a file there is added, so that its sync reports a
// write-back error met since then.
class DurableSet {
 public:
  DurableSet() = default;
  ~DurableSet();
  DurableSet(const DurableSet&) = delete;
  DurableSet& operator=(const DurableSet&) = delete;

  void add(const std::string& path);
  bool empty() const { return paths_.empty(); }
  // Makes the files durable and empties the set. Returns the first
  // failure, with the path it was met through in `failed_path`.
  Status sync(std::string& failed_path);

 private:
  // POSIX: a descriptor on a file system, opened through the first path
  // added there.
  struct Volume {
    std::uint64_t device;
    std::intptr_t handle;
    std::string path;
  };
  std::vector<std::string> paths_;
  std::vector<Volume> volumes_;
};

// Makes what was written to the files at `paths` durable at once, as a
// DurableSet does.
Status make_durable(const std::vector<std::string>& paths);

// Creates the new file `path` holding `data`, durable before its name
// appears, so that no crash ever leaves it part-written under its name.
// Fails with Exists when `path` exists, leaving nothing behind.
Status file_create_durable(const std::string& path, std::string_view data);

// Copies the file `from` to the new file `to` (a reflink where the file
// system shares blocks, else a copy in the kernel). Fails with Exists when
// `to` exists; on any other failure removes what it made of `to`.
Status file_copy_new(const std::string& from, const std::string& to);

enum class OpenMode {
  Read,             // existing file, reading only
  ReadWriteCreate,  // reading and writing, created empty when missing
  Append,           // writing at the end, created when missing
  CreateNew,        // writing, fails with Exists when the file exists
  Truncate,         // writing, created when missing, emptied when not
  // Reading anywhere and writing at the end, created when missing. The
  // open never waits, not even for a FIFO, so the caller can look at
  // kind() before it reads.
  ReadAppendNoWait,
};

// An open file of raw bytes, without any translation. Owns its descriptor
// (its handle on Windows), except the one of standard_output().
class File {
 public:
  // The process's standard output, which closing does not close.
  static File standard_output();

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  Status open(const std::string& path, OpenMode mode);
  bool is_open() const { return handle_ >= 0; }

  // Reads up to `count` bytes at the current position into `data`; stores
  // the number read (0 at the end) in `done`.
  Status read(void* data, std::size_t count, std::size_t& done);
  // Reads up to `count` bytes at `offset` without moving the position.
  Status read_at(std::uint64_t offset, void* data, std::size_t count,
                 std::size_t& done);
  // Writes all `count` bytes or fails.
  Status write(const void* data, std::size_t count);
  Status size(std::uint64_t& result);
  // The kind of the open file.
  Status kind(FileKind& result);
  Status truncate(std::uint64_t length);
  // Makes what was written to the file durable: its data and its size.
  Status sync();
  Status close();

 private:
  std::intptr_t handle_ = -1;
  bool owned_ = true;
  // Every write lands at the file's end at that moment, also behind what
  // another program appended meanwhile. POSIX opens such a file O_APPEND;
  // Windows passes the end as the offset of each write.
  bool append_ = false;
};

}  // namespace platform
