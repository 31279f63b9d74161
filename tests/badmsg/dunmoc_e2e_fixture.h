// What the end-to-end tests of dunmoc share on every OS: the built program
// run in the test's directory, as the tosser's batch files run it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace badmsg_testing {

class DunmocTest : public testing_support::TempDirTest {
 protected:
  // Runs dunmoc with `args` in the directory `where`.
  testing_support::RunResult dunmoc(const std::vector<std::string>& args,
                                    const std::string& where = ".") {
    std::vector<std::string> argv = {"dunmoc"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(DUNMOC_PATH, argv, where);
  }
};

}  // namespace badmsg_testing
