// The packer's flow: the batch loop, a direct run, and the end of run.
#pragma once

#include <string>
#include <vector>

namespace packer {

// Exit codes of the packer.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 101;        // usage shown, or no archiver table
constexpr int kExitBatchFile = 102;    // batch file unreadable or wrong lines
constexpr int kExitLeftMove = 104;     // -r: LeftFile not moved onto batch file
constexpr int kExitBatchDelete = 105;  // -r: batch file not deleted

// Runs the packer with the command line `args` (argument 0 included) and
// returns the exit code.
int run_pelgrin(const std::vector<std::string>& args);

}  // namespace packer
