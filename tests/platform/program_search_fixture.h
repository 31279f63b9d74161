// What the tests of the program search share on every OS: candidates laid
// out in the test's directory, PATH set for each case and put back after
// the test, and a table row checked by what the search says.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/program_search.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace platform_testing {

// What separates PATH entries: ":" on POSIX, ";" on Windows. Each OS's
// test file defines it.
extern const char kPathListSeparator;

// One search: PATH (nullptr: unset; "$T" stands for the test's directory,
// "|" for kPathListSeparator), the entries laid out before it ("name/" a
// directory, any other name an empty file), the name searched for, whether
// along PATH, and what search() should say.
struct SearchCase {
  const char* what;
  const char* path;
  std::vector<std::string> files;
  const char* name;
  bool search_path;
  const char* expected;
};

class ProgramSearchTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
  }

  void TearDown() override {
    testing_support::set_environment("PATH", saved_path_);
    TempDirTest::TearDown();
  }

  // Makes each entry, parent directories as needed. The search looks at
  // nothing but whether a name exists and is a directory, so files are
  // left empty.
  void lay_out(const std::vector<std::string>& entries) {
    namespace fs = std::filesystem;
    for (const std::string& entry : entries) {
      fs::path path(entry);
      if (entry.back() == '/') {
        fs::create_directories(path);
        continue;
      }
      if (path.has_parent_path()) fs::create_directories(path.parent_path());
      testing_support::write_file(entry, "");
    }
  }

  void set_path(const char* value) {
    if (value == nullptr) {
      testing_support::set_environment("PATH", std::nullopt);
      return;
    }
    std::string path;
    for (const char* c = value; *c != '\0'; ++c) {
      if (c[0] == '$' && c[1] == 'T') {
        path += dir();
        ++c;
      } else {
        path += *c == '|' ? kPathListSeparator : *c;
      }
    }
    testing_support::set_environment("PATH", path);
  }

  // What find_program says for `name`: "not found", "failed", or the path
  // it found, written with "/" and with "$T" for the test's directory, so
  // that one row reads the same on every OS.
  std::string search(const std::string& name, bool search_path) {
    platform::ProgramSearch found = platform::find_program(name, search_path);
    if (found.outcome == platform::SearchOutcome::NotFound) return "not found";
    if (found.outcome == platform::SearchOutcome::Failed) return "failed";
    std::string path = slashed(found.path);
    const std::string top = slashed(dir());
    if (path.compare(0, top.size(), top) == 0)
      path.replace(0, top.size(), "$T");
    return path;
  }

  // Runs one row in a directory emptied of the rows before.
  void check(const SearchCase& c) {
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator("."))
      std::filesystem::remove_all(entry.path());
    lay_out(c.files);
    set_path(c.path);
    EXPECT_EQ(search(c.name, c.search_path), c.expected) << c.what;
  }

 private:
  static std::string slashed(std::string path) {
    for (char& c : path)
      if (c == platform::kPathSeparator) c = '/';
    return path;
  }

  std::optional<std::string> saved_path_;
};

}  // namespace platform_testing
