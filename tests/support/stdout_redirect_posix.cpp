/*
 * Moves descriptor 1 onto a new file with dup2, and back, keeping the old standard output in a
 * duplicate descriptor in between.
 */
#include "tests/support/stdout_redirect.h"

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

int redirect_stdout(const std::string& path) {
  int file =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return -1;
  int saved = ::dup(STDOUT_FILENO);
  if (saved < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(file);
    return -1;
  }
  ::close(file);
  return saved;
}

void restore_stdout(int saved) {
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

}  // namespace testing_support
