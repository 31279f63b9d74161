// Whether other programs hold a file open for writing. A program that
// opened a file before it was renamed still writes into it under its new
// name; such a file may be deleted only once the last writer let go.
#pragma once

#include <string>

namespace platform {

enum class Writers {
  None,     // no other program has the file open for writing now
  Some,     // another program has it open for writing
  Unknown,  // the OS cannot tell here
};

// Tells whether another program has `path` open for writing. On Linux a
// read lease, which the kernel grants only while nobody has the file open
// for writing (it needs the file's owner or CAP_LEASE, and a file system
// that keeps leases: else Unknown); on Windows an open that shares no
// write access. Nothing is held afterwards.
Writers file_writers(const std::string& path);

}  // namespace platform
