#include "platform/file_writers.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

Writers file_writers(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Writers::Unknown;
  Writers result = Writers::None;
  // The lease is let go at once: it is the question, not a lock. Held
  // longer, another program's open for writing would wait for it.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else if (errno == EAGAIN) {
    result = Writers::Some;
  } else {
    result = Writers::Unknown;
  }
  ::close(fd);
  return result;
}

}  // namespace platform
