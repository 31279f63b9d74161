#include "tests/support/stdout_redirect.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace testing_support {

// The C runtime's descriptor 1 and the process's standard handle are moved
// together: _dup2 onto descriptor 1 sets the handle as well, which is what
// the layer writes to.
int redirect_stdout(const std::string& path) {
  int file = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                     _S_IREAD | _S_IWRITE);
  if (file < 0) return -1;
  int saved = ::_dup(1);
  if (saved < 0 || ::_dup2(file, 1) < 0) {
    if (saved >= 0) ::_close(saved);
    ::_close(file);
    return -1;
  }
  ::_close(file);
  return saved;
}

void restore_stdout(int saved) {
  ::_dup2(saved, 1);
  ::_close(saved);
}

}  // namespace testing_support
