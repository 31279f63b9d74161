// What the tests of starting programs share: a directory laid out with
// copies of the fake program, the run's settings, and PATH put back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/launch.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace packer_testing {

inline const char* const kTooLongCommand =
    "pelgrin: Too long command line built for archiver running\r\n";

inline std::string repeat(std::size_t count, char c) {
  return std::string(count, c);
}

// Lays out files in the current directory, named as `ls -F` shows them:
// "name*" is a copy of fakeprog, "name/" a directory, any other name a file
// that exists but cannot be executed; "name!" is a batch file that ends
// with exit code 0. Parent directories are made as needed. Names are taken
// as they are: a Windows test names "za.exe*".
inline void lay_out(const std::vector<std::string>& entries) {
  namespace fs = std::filesystem;
  for (std::string name : entries) {
    char kind = name.back();
    if (kind == '*' || kind == '/' || kind == '!') name.pop_back();
    fs::path path(name);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    if (kind == '/') {
      fs::create_directories(path);
    } else if (kind == '!') {
      testing_support::write_file(name, "@exit /b 0\r\n");
    } else if (kind == '*') {
      fs::copy_file(FAKEPROG_PATH, path, fs::copy_options::overwrite_existing);
      fs::permissions(path, fs::perms::owner_all);
    } else {
      testing_support::write_file(name, "not a program\n");
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

inline void clear_current_directory() {
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator("."))
    std::filesystem::remove_all(entry.path());
}

struct Outcome {
  int result;
  std::string log;  // the log lines written meanwhile
};

// Each test may set PATH; the fixture puts the test process's PATH back.
class LaunchTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
  }

  void TearDown() override {
    testing_support::set_environment("PATH", saved_path_);
    TempDirTest::TearDown();
  }

  // The search's own rules are tested with the platform; here PATH only
  // needs to name where a program is.
  void set_path(const std::string& value) {
    testing_support::set_environment("PATH", value);
  }

  Outcome program(const std::vector<std::string>& argv) {
    return logged([&](packer::Log& log) {
      packer::ProgramCache programs;
      return packer::run_program(settings_, log, programs, argv);
    });
  }

  Outcome move(const std::string& source, const std::string& target) {
    return logged([&](packer::Log& log) {
      packer::ProgramCache programs;
      return packer::run_move(settings_, log, programs, source, target,
                              move_ended_by_signal_);
    });
  }

  packer::PackerSettings settings_;
  // What the last move() was told of a signal ending the move command.
  bool move_ended_by_signal_ = false;

 private:
  template <typename Call>
  Outcome logged(Call call) {
    const std::string log_path = dir() + "/packer.log";
    packer::Log log;
    packer::log_open(log, "pelgrin", log_path);
    int result = call(log);
    packer::log_close(log);
    Outcome outcome{result, testing_support::read_file(log_path)};
    std::filesystem::remove(log_path);
    return outcome;
  }

  std::optional<std::string> saved_path_;
};

}  // namespace packer_testing
