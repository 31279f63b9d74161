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
// tried in the current directory first ("./name", ".\\name"); a name with
// one is tried as written. When the file part of a candidate has no dot,
// ".com", ".exe", ".bat" and ".cmd" are put behind it in this order (on
// POSIX after the name as written, which is tried first). When that finds
// nothing, `search_path` is set and the name holds no "/", each entry of
// PATH is tried in its order, the name put behind it. The first candidate
// that exists ends the search.
//
// The OS rules: on POSIX a directory is no candidate, PATH entries are
// separated by ":", and EACCES on a candidate means not found. On Windows
// a directory counts as existing (starting it then fails), a name holding
// "\\" is searched along PATH as well, PATH entries are separated by ";"
// outside double quotes, which are removed, and an error other than "not
// found" ends the search unless the entry is a network path ("\\\\" or
// "//"). A candidate of kMaxPathLength characters or more ends the search
// as Failed.
ProgramSearch find_program(const std::string& name, bool search_path);

// True when the program file found before at `path` is still there.
bool program_still_there(const std::string& path);

}  // namespace platform
