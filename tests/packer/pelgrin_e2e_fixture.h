// What the end-to-end tests of the packer share: the built program run in
// a directory of its own, with a copy of the fake program at hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace pelgrin_testing {

inline const char kUsage[] =
    "Pelgrin V03.06. Addition tool for Brenvask V03.06\r\n\r\n"
    "Usage:\r\n"
    "pelgrin @hobrun.bat [switches]\r\n\r\n"
    "Switches (possible space between switch and parameter):\r\n\r\n"
    "-ccompress.cfg\t\tPathname to archivers' config\r\n"
    "-ntossing.log\t\tLogfile (stdout if no switch)\r\n"
    "-mc:\\dos\\move.exe\tDOS command for move files\r\n"
    "-pc:\\arc\\\t\tParanoic Not search executables in PATH)\r\n"
    "-ss\t\t\tAlternate 'left for future lines' file\r\n"
    "-ee\t\t\tAlternate 'error packing lines' file\r\n"
    "-b120\t\t\tRemove busy flags older than 120 minutes\r\n"
    "-r\t\t\tDelete hobrun.bat, rename s to hobrun.bat on exit\r\n\r\n"
    "Syntax of lines in hobrun.bat see in distributive, pelgrin.bat.\r\n\r\n";

// Stand-ins for archivers: ZIP appends the file to the bundle, FAIL ends
// with exit code 1, KILLED is killed, MISSING names no program.
inline const char kFakeConfig[] =
    "; stand-ins for archivers\r\n"
    "Archiver ZIP\r\n"
    "Add fakeprog --append %a %f\r\n"
    "Ident 0,504b\r\n"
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

class PelgrinRunTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(
        FAKEPROG_PATH,
        std::string("fakeprog") + testing_support::kProgramSuffix);
    std::filesystem::create_directories("in");
    std::filesystem::create_directories("out");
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
};

}  // namespace pelgrin_testing
