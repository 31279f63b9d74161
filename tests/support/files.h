#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The whole file as bytes; an empty string when it cannot be read.
std::string read_file(const std::string& path);

// Writes `bytes` exactly, replacing the file; fails the test on error.
void write_file(const std::string& path, const std::string& bytes);

bool exists(const std::string& path);

// The names of the entries of directory `dir`, sorted.
std::vector<std::string> list_dir(const std::string& dir);

}  // namespace testing_support
