// The dunmoc program: writes an empty message for a new echo area into the
// bad-mail directory, or with -d deletes the ones it wrote before.
#pragma once

#include <string>
#include <vector>

namespace badmsg {

// Runs the program on its command line (args[0] is the program) and returns
// its exit code (exit_codes.h); every message goes to standard output.
// "--version" as the only argument prints the release and returns
// kExitDone, before any file is opened.
// Throws std::bad_alloc when memory runs out; main turns it into
// report_out_of_memory().
int run_dunmoc(const std::vector<std::string>& args);

// What main does when memory runs out: prints "Not enough memory" and
// returns kExitNoMemory.
int report_out_of_memory();

}  // namespace badmsg
