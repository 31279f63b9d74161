/*
 * Wraps opendir and readdir for DirectoryReader, keeping the DIR pointer in the untyped handle_;
 * open closes any earlier stream first, and close leaves handle_ null, so next then returns false
 * and a second close does nothing.
 */
#include "platform/directory.h"

#include <dirent.h>

#include "platform/posix_error.h"

namespace platform {

DirectoryReader::~DirectoryReader() { close(); }

Status DirectoryReader::open(const std::string& path) {
  close();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return last_error();
  handle_ = dir;
  return {};
}

bool DirectoryReader::next(std::string& name) {
  if (handle_ == nullptr) return false;
  struct dirent* entry = ::readdir(static_cast<DIR*>(handle_));
  if (entry == nullptr) return false;
  name = entry->d_name;
  return true;
}

void DirectoryReader::close() {
  if (handle_ == nullptr) return;
  ::closedir(static_cast<DIR*>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
