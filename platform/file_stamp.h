// A small file read whole, with what tells it apart from another file put
// in its place later: a program that judges a lock file by what it holds
// removes it only while it is still the file it judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

struct FileStamp {
  std::uint64_t volume = 0;  // the device or volume that holds the file
  std::uint64_t index = 0;   // the file's number on it
  // The time of the last change, in the system's own unit: only compared.
  std::int64_t modified = 0;
  // Seconds from the last change to the read; negative when the file's
  // time lies ahead of the clock.
  std::int64_t age_seconds = 0;
  std::string content;
};

// Reads the regular file `path` whole into `result`. Fails (with code
// EFBIG) when the file holds more than `limit` bytes, and (with code EINVAL)
// when `path` is not a regular file (on POSIX a symbolic link at its end is
// not followed, and counts as not regular).
Status read_file_stamp(const std::string& path, std::size_t limit,
                       FileStamp& result);

// True when both stamps are of one file, unchanged between them.
inline bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.volume == b.volume && a.index == b.index &&
         a.modified == b.modified && a.content == b.content;
}

}  // namespace platform
