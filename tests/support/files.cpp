/*
 * Test helpers for reading and replacing whole files in binary mode, checking that a path exists,
 * and listing a directory in sorted order.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Byte iterators keep every byte, and a file that cannot be opened gives an empty range.
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // close() flushes first, so good() also catches a failed flush.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

bool exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink still counts as present.
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // Directory iteration order is unspecified; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
