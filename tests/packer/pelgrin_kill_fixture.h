// What the fault tests of the packer share: the built program run in a
// directory of real files, with the example configuration of real
// archivers and the test suite's stand-ins at hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace packer_testing {

class PelgrinFaultTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(FAKEPROG_PATH, "fakeprog");
    std::filesystem::copy_file(KILLER_PATH, "killer");
    std::filesystem::create_directories("in");
    std::filesystem::create_directories("out");
    examples_ = testing_support::read_file(EXAMPLES_DIR "/compress.cfg");
    ASSERT_NE(examples_.find("Archiver ZIP"), std::string::npos);
    testing_support::write_file("compress.cfg", examples_);
  }

  testing_support::RunResult pelgrin(const std::vector<std::string>& args) {
    return testing_support::run(PELGRIN_PATH, argv_of(args));
  }

  static std::vector<std::string> argv_of(
      const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pelgrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // The files the packer keeps beside a destination while it works on it:
  // none may stay once a run has ended.
  static void expect_no_work_files(const std::string& destination,
                                   const std::string& row) {
    for (const char* extension : {".snapshot", ".undo", ".BSY", ".bsy"})
      EXPECT_FALSE(testing_support::exists(destination + extension))
          << row << ": " << extension;
  }

  static void remove_all_in(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
  }

  // The names stored in a zip bundle, one a line.
  static std::string zip_names(const std::string& bundle) {
    return testing_support::run("/usr/bin/unzip", {"unzip", "-Z1", bundle}).out;
  }

  std::string examples_;  // the example configuration's text
};

}  // namespace packer_testing
