// The packer's flow: the batch loop, a direct run, and the end of run.
#pragma once

#include <string>
#include <vector>

namespace packer {

// Runs the packer with the command line `args` (argument 0 included) and
// returns the exit code (exit_codes.h). "--version" as the only argument
// prints the release and returns kExitOk.
int run_pelgrin(const std::vector<std::string>& args);

}  // namespace packer
