// Pointing the process's standard output at a file and back, for
// StdoutCapture.
#pragma once

#include <string>

namespace testing_support {

// Standard output goes to the new file `path` from now on. Returns the
// descriptor that keeps the standard output it had, or -1 on failure.
int redirect_stdout(const std::string& path);

// Puts back the standard output that `saved` keeps, and closes `saved`.
void restore_stdout(int saved);

}  // namespace testing_support
