// Starting the archivers and the move command. No shell stands in front of
// a program: the first item of a vector names a program file, which is found
// in the current directory or, when the run allows it, along PATH.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "packer/log.h"
#include "packer/settings.h"

namespace packer {

// At most this many items make an argument vector, item 0 the program.
constexpr std::size_t kMaxItems = 20;

// Where each program name was found in this run. A batch starts the same
// archiver for every request; its file is looked for once, and after that
// only checked to be still there.
struct ProgramCache {
  std::unordered_map<std::string, std::string> found;
};

// Checks `argv` (argv[0] names the program) against the limits on a command
// line and runs it: at most 80 characters an item, at most 128 for the
// first 20 items together, at most 20 items. A refused vector starts
// nothing, logs "Too long path " and the item, or "Too long command line
// built for archiver running" (too long in all, or too many items), and
// gives 255. Otherwise returns what launch_program returns, the PATH search
// on unless settings.no_path_search. An empty vector names no program: -1.
int run_program(const PackerSettings& settings, Log& log,
                ProgramCache& programs, const std::vector<std::string>& argv);

// Runs settings.move_command, split into words at blanks only (a tab stays
// inside its word), with `source` and `target` appended. Returns
// run_program's result, or -1 without starting anything when the move
// command has no word.
//
// A move command whose program word is "move" (any case) names the command
// interpreter's own move, which no search finds. When the vector passes
// run_program's limits and no program of that name is found, the file is
// moved here with the meaning of "move /Y", whatever the other words:
// `target` is replaced, and a directory `target` receives the file under
// its own name (final_move_name). Returns 0 when it was moved, 1 when not.
//
// `ended_by_signal` tells whether a signal ended the move command before it
// could end itself: its exit code then says nothing of the move.
int run_move(const PackerSettings& settings, Log& log, ProgramCache& programs,
             const std::string& source, const std::string& target,
             bool& ended_by_signal);

// The name a move of `source` to `target` ends at: `target`, or, when it is
// a directory, the file name of `source` inside it.
std::string final_move_name(const std::string& source,
                            const std::string& target);

// Finds the program file of `name` (where `programs` says it was found
// before, if it is still there; else as platform::find_program finds it,
// along PATH when `search_path` is set) and runs it with the command line
// that the items of `argv` make, joined by single blanks, waiting for it to
// end. Returns its exit code (128 + the signal number when a signal ended
// it on POSIX), or -1 when no program was started: none found, or the file
// found could not be executed.
int launch_program(const std::string& name,
                   const std::vector<std::string>& argv, bool search_path,
                   ProgramCache& programs);

}  // namespace packer
