#include <filesystem>
#include <string>

#include <windows.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

// Windows has no call that makes a directory of a unique name: the process
// id keeps test programs running side by side apart, the count the tests
// of one program, and a name left behind by an earlier run is passed over.
std::string make_temp_dir() {
  namespace fs = std::filesystem;
  static unsigned long count = 0;
  std::string prefix =
      "nodetools-" + std::to_string(::GetCurrentProcessId()) + "-";
  for (;;) {
    fs::path candidate =
        fs::temp_directory_path() / (prefix + std::to_string(++count));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
    if (error) {
      ADD_FAILURE() << "create " << candidate.string() << ": "
                    << error.message();
      return "";
    }
  }
}

}  // namespace testing_support
