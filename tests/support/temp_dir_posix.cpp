/*
 * Creates the test directory with mkdtemp, which replaces the trailing XXXXXX in place and creates
 * the directory with mode 0700.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <stdlib.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

std::string make_temp_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "nodetools-XXXXXX").string();
  // A writable, null-terminated copy, because mkdtemp edits the name it is given.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return "";
  }
  return name.data();
}

}  // namespace testing_support
