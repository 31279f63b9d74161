// The parts of File that are the same on every OS.
#include "platform/file.h"

namespace platform {

std::string directory_of(const std::string& path) {
  std::size_t slash = find_last_separator(path);
  // A bare name lies in the current directory.
  if (slash == std::string::npos) return ".";
  // "/x" gives "/", so the root stays a path; "d/x" gives "d".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

Status make_durable(const std::vector<std::string>& paths) {
  // The one-shot form of DurableSet; the caller gets only the status, not the failed path.
  DurableSet set;
  for (const std::string& path : paths) set.add(path);
  std::string failed_path;
  return set.sync(failed_path);
}

File::~File() { close(); }

File::File(File&& other) noexcept
    : handle_(other.handle_), owned_(other.owned_), append_(other.append_) {
  // With -1 the moved-from File counts as closed, so its destructor closes nothing.
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Releases the descriptor this File held before it takes the other's.
    close();
    handle_ = other.handle_;
    owned_ = other.owned_;
    append_ = other.append_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace platform
