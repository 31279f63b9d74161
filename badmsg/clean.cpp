/*
 * Deletes the marked messages in the bad-mail directory. clean_messages walks the pattern's
 * entries with find_first and find_next, builds each entry's path and lets check_marker read the
 * first kNameSize bytes. A failure is printed and the walk goes on.
 */
#include "badmsg/clean.h"

#include <cstring>

#include "badmsg/exit_codes.h"
#include "badmsg/find.h"
#include "badmsg/msg_header.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace badmsg {

MarkerCheck check_marker(const std::string& path) {
  // Only regular files: opening a FIFO would wait for a writer forever.
  if (platform::file_status(path).kind != platform::FileKind::Regular)
    return MarkerCheck::Unreadable;
  platform::File file;
  if (!file.open(path, platform::OpenMode::Read).ok())
    return MarkerCheck::Unreadable;
  // The extra byte stays NUL, so strcmp finds an end even when all 36 bytes hold text.
  char field[kNameSize + 1] = {};
  std::size_t done = 0;
  if (!file.read_at(0, field, kNameSize, done).ok())
    return MarkerCheck::Unreadable;
  return std::strcmp(field, kMarker) == 0 ? MarkerCheck::Marked
                                          : MarkerCheck::NotMarked;
}

int clean_messages(const WriterSettings& settings, const std::string& pattern) {
  platform::TextWriter& out = platform::text_stdout();
  FindRecord scan;
  if (find_first(pattern, scan) != 0) return kExitDone;
  do {
    std::string path = path_in_bad_area(settings, scan.name);
    MarkerCheck check = check_marker(path);
    // Unmarked entries are left in place and print nothing.
    if (check == MarkerCheck::Unreadable)
      out.write("Error reading file " + path);
    else if (check == MarkerCheck::Marked && !platform::file_delete(path).ok())
      out.write("Error deleting file " + path);
  } while (find_next(scan) == 0);
  return kExitDone;
}

}  // namespace badmsg
