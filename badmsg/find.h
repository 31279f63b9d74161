// Walking the entries of a directory whose names match a wildcard pattern.
#pragma once

#include <string>

#include "platform/directory.h"

namespace badmsg {

// The state of one scan. No search is open before find_first succeeds and
// after find_next has reached the end.
struct FindRecord {
  platform::DirectoryReader search;
  std::string name_pattern;  // the part of the pattern after the directory
  std::string name;          // the entry last found, without its directory
};

// Starts a scan for `pattern`: a directory, the separator, and a name
// pattern for wildcard_match. Every kind of entry is found, directories
// too, whatever the letter case of its name, in the order the system gives.
// A pattern without a directory finds nothing. Returns 0 with the first
// entry in record.name and the search open, or -1 with no search open when
// nothing matches or the directory cannot be read.
int find_first(const std::string& pattern, FindRecord& record);

// Moves to the next matching entry. Returns 0 with its name in record.name,
// or -1 at the end, where the search is closed. Without an open search it
// prints "Bug! FindNext without FindFirst!" and ends the program with
// kExitScanMisuse.
int find_next(FindRecord& record);

}  // namespace badmsg
