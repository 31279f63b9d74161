// Finding the program file that a command line names. No shell stands in
// front of a program: the name is looked for as the OS's command
// interpreter would, first where the user stands, then along PATH.
#pragma once

#include <string>

namespace platform {

enum class SearchOutcome {
  Found,     // `path` names the program file
  NotFound,  // no candidate exists
  Failed,    // a candidate could not be examined, or grew too long
};

struct ProgramSearch {
  SearchOutcome outcome = SearchOutcome::NotFound;
  std::string path;
};

// Looks for the program file of `name`. A name without a directory is
// tried in the current directory first; a name with one is tried as
// written. When the file part of a candidate has no dot, the candidate is
// tried as written, then with ".com", ".exe", ".bat" and ".cmd". When that
// finds nothing, `search_path` is set and the name holds no "/", each PATH
// entry is tried in its order. The first candidate that exists ends the
// search.
ProgramSearch find_program(const std::string& name, bool search_path);

// True when the program file found before at `path` is still there.
bool program_still_there(const std::string& path);

}  // namespace platform
