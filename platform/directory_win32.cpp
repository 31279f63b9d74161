#include "platform/directory.h"

#include <windows.h>

#include "platform/file.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// An open search. FindFirstFileA hands over the first entry with the
// handle; it waits here until next() asks for it.
struct Search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool pending = false;
};

}  // namespace

DirectoryReader::~DirectoryReader() { close(); }

Status DirectoryReader::open(const std::string& path) {
  close();
  // An empty path names no directory here, as on POSIX: "*" alone would
  // read the current one.
  if (path.empty()) return status_from_win32(ERROR_PATH_NOT_FOUND);
  std::string pattern = path;
  if (!is_path_separator(pattern.back())) pattern.push_back(kPathSeparator);
  pattern.push_back('*');
  Search* search = new Search;
  search->handle = ::FindFirstFileA(pattern.c_str(), &search->data);
  if (search->handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    delete search;
    // A directory without a single entry (a drive's empty root) has
    // nothing to match "*".
    if (error == ERROR_FILE_NOT_FOUND &&
        file_status(path).kind == FileKind::Directory) {
      handle_ = new Search;
      return {};
    }
    return status_from_win32(error);
  }
  search->pending = true;
  handle_ = search;
  return {};
}

bool DirectoryReader::next(std::string& name) {
  if (handle_ == nullptr) return false;
  Search* search = static_cast<Search*>(handle_);
  if (search->handle == INVALID_HANDLE_VALUE) return false;
  if (!search->pending && !::FindNextFileA(search->handle, &search->data))
    return false;
  search->pending = false;
  name = search->data.cFileName;
  return true;
}

void DirectoryReader::close() {
  if (handle_ == nullptr) return;
  Search* search = static_cast<Search*>(handle_);
  if (search->handle != INVALID_HANDLE_VALUE) ::FindClose(search->handle);
  delete search;
  handle_ = nullptr;
}

}  // namespace platform
