/*
 * Gives fuzz targets a private scratch directory, file helpers and a check that aborts on failure.
 * scratch_dir creates the directory lazily with mkdtemp under the system temporary directory, or
 * under /tmp when that cannot be found, and schedules its removal at exit. scratch_path builds on
 * scratch_dir, so the first path a target asks for creates the directory. write_file and read_file
 * go through platform::File and fail through check, as does silence_stdout.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <stdlib.h>

#include "platform/file.h"

namespace fuzz_support {

namespace {

// An empty string means the directory has not been made yet.
std::string& dir_storage() {
  static std::string dir;
  return dir;
}

void remove_scratch_dir() {
  std::error_code ignored;
  // Errors are dropped because nothing can report them at exit.
  std::filesystem::remove_all(dir_storage(), ignored);
}

}  // namespace

const std::string& scratch_dir() {
  std::string& dir = dir_storage();
  if (!dir.empty()) return dir;
  std::error_code error;
  std::string base = std::filesystem::temp_directory_path(error).string();
  if (error) base = "/tmp";
  std::string name = base + "/nodetools-fuzz-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, which is why it gets name's own buffer.
  check(::mkdtemp(name.data()) != nullptr, "mkdtemp failed");
  dir = name;
  // This is registered only once, because every later call returns early.
  std::atexit(remove_scratch_dir);
  return dir;
}

std::string scratch_path(std::string_view name) {
  std::string path = scratch_dir();
  path.push_back(platform::kPathSeparator);
  path.append(name);
  return path;
}

void write_file(const std::string& path, std::string_view data) {
  // A new file each time: ext4 writes a file truncated to nothing out to
  // disk at its close, which slowed the runs twentyfold.
  platform::file_delete(path);
  platform::File file;
  check(file.open(path, platform::OpenMode::CreateNew).ok(),
        "cannot create the input file");
  check(file.write(data.data(), data.size()).ok(),
        "cannot write the input file");
  check(file.close().ok(), "cannot close the input file");
}

std::string read_file(const std::string& path) {
  platform::File file;
  check(file.open(path, platform::OpenMode::Read).ok(),
        "cannot open a file to read it back");
  std::string content;
  char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    check(file.read(buffer, sizeof buffer, got).ok(),
          "cannot read a file back");
    // A read of zero bytes marks the end of the file.
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

void silence_stdout() {
  // The flag keeps a second call from reopening stdout.
  static bool silenced = false;
  if (silenced) return;
  check(std::freopen("/dev/null", "w", stdout) != nullptr,
        "cannot send standard output to /dev/null");
  silenced = true;
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz_support
