// The packer as sysops run it: the built program in a temporary directory
// of real files, with the real zip archiver and fakeprog as stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace pelgrin_testing {

inline constexpr char kZipConfig[] =
    "; zip and two stand-ins\r\n"
    "Archiver ZIP\r\n"
    "Add zip -j -q %a %f\r\n"
    "Ident -22,504b0506\r\n"
    "End\r\n"
    "Archiver FAIL\r\n"
    "Add fakeprog --exit=1 %a %f\r\n"
    "Ident 0,ffff\r\n"
    "End\r\n"
    "Archiver KILLED\r\n"
    "Add fakeprog --signal=9 %a %f\r\n"
    "Ident 0,fffe\r\n"
    "End\r\n"
    "Archiver MISSING\r\n"
    "Add no-such-archiver %a %f\r\n"
    "Ident 0,fffd\r\n"
    "End\r\n";

// Each test has a directory with fakeprog, compress.cfg of kZipConfig and
// the empty directories "in" and "out".
class PelgrinTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(
        FAKEPROG_PATH,
        std::string("fakeprog") + testing_support::kProgramSuffix);
    std::filesystem::create_directories("in");
    std::filesystem::create_directories("out");
    testing_support::write_file("compress.cfg", kZipConfig);
  }
  // Runs pelgrin with argument 0 "pelgrin" and `args`.
  testing_support::RunResult pelgrin(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pelgrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(PELGRIN_PATH, argv);
  }
  // The names stored in a zip bundle, one a line.
  std::string zip_names(const std::string& bundle) {
    testing_support::RunResult listing = testing_support::run(
        testing_support::tool_path("unzip"), {"unzip", "-Z1", bundle});
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    return listing.out;
  }
};

}  // namespace pelgrin_testing
