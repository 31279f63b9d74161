// The parts of File that are the same on every OS.
#include "platform/file.h"

namespace platform {

File::~File() { close(); }

File::File(File&& other) noexcept
    : handle_(other.handle_), owned_(other.owned_), append_(other.append_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    owned_ = other.owned_;
    append_ = other.append_;
    other.handle_ = -1;
  }
  return *this;
}

}  // namespace platform
