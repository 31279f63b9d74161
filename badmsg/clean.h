// Deleting the messages that dunmoc wrote before, once the area manager has
// had them.
#pragma once

#include <string>

#include "badmsg/settings.h"

namespace badmsg {

// Deletes every entry that `pattern` finds in the BadArea directory whose
// sender field is exactly the marker; every other message stays. An entry
// that is no regular file or cannot be read is reported with "Error reading
// file <path>", a marked file that cannot be deleted with "Error deleting
// file <path>"; either is passed over. Returns kExitDone.
int clean_messages(const WriterSettings& settings, const std::string& pattern);

enum class MarkerCheck { Marked, NotMarked, Unreadable };

// Whether the sender field at the start of the file `path` is the marker.
// Bytes past the end of a short file count as NUL. Unreadable: no regular
// file, or it cannot be opened or read.
MarkerCheck check_marker(const std::string& path);

}  // namespace badmsg
