// The packer's entry: the command line, the batch loop and the end of run.
#pragma once

#include <string>
#include <vector>

#include "packer/request.h"

namespace packer {

// Exit codes of the packer.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 101;       // usage shown, or no archiver table
constexpr int kExitBatchFile = 102;   // batch file unreadable or wrong lines
constexpr int kExitLeftMove = 104;    // -r: LeftFile not moved onto batch file
constexpr int kExitBatchDelete = 105; // -r: batch file not deleted

// Runs the packer with the command line `args` (argument 0 included) and
// returns the exit code.
int pelgrin_main(const std::vector<std::string>& args);

// Reads the switches that follow the batch argument into `settings`.
// Unknown switches are reported on standard output and skipped.
void parse_switches(const std::vector<std::string>& args,
                    PackerSettings& settings);

}  // namespace packer
