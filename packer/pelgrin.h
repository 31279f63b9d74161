// The packer: its two modes, a batch run and a direct run of one request.
#pragma once

#include <string>
#include <vector>

namespace packer {

// Runs the packer with the command line `args` (argument 0 included) and
// returns the exit code (exit_codes.h). "--version" as the only argument
// prints the release and returns kExitOk.
int run_pelgrin(const std::vector<std::string>& args);

}  // namespace packer
