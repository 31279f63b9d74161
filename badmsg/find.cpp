#include "badmsg/find.h"

#include <cstdlib>

#include "badmsg/exit_codes.h"
#include "badmsg/wildcard.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace badmsg {

namespace {

// Reads entries until one matches. Returns 0, or -1 after closing the
// search at the end of the directory.
int next_match(FindRecord& record) {
  while (record.search.next(record.name)) {
    if (wildcard_matches(record.name.c_str(), record.name_pattern.c_str()))
      return 0;
  }
  record.search.close();
  record.name.clear();
  return -1;
}

}  // namespace

int find_first(const std::string& pattern, FindRecord& record) {
  // The separator stays with the directory, so that "/x" scans the root.
  // A pattern without one gives an empty directory, which cannot be read.
  std::size_t name_start = platform::find_last_separator(pattern) + 1;
  record.name_pattern = pattern.substr(name_start);
  if (!record.search.open(pattern.substr(0, name_start)).ok()) {
    record.name.clear();
    return -1;
  }
  return next_match(record);
}

int find_next(FindRecord& record) {
  if (!record.search.is_open()) {
    platform::TextWriter& out = platform::text_stdout();
    out.write("Bug! FindNext without FindFirst!");
    out.flush();
    std::exit(kExitScanMisuse);
  }
  return next_match(record);
}

}  // namespace badmsg
