// Reading the names of a directory's entries, one at a time, so that a
// directory of any size is read in memory that does not grow with it.
#pragma once

#include <string>

#include "platform/status.h"

namespace platform {

class DirectoryReader {
 public:
  DirectoryReader() = default;
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // Starts reading `path`. Fails when the directory cannot be opened.
  Status open(const std::string& path);
  bool is_open() const { return handle_ != nullptr; }

  // Stores the next entry's name in `name` and returns true; every kind of
  // entry is yielded, "." and ".." included, in the order the system gives.
  // Returns false at the end or on a read error.
  bool next(std::string& name);

  void close();

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
