// The result of an operation of the OS layer: what the caller branches on,
// and the error number for its messages. Each OS turns its native errors
// into these in one place (posix_error.cpp, win32_error.cpp), so no caller
// needs to know which OS said what.
#pragma once

#include <string>

namespace platform {

enum class Outcome {
  Ok,
  Exists,    // the name is taken
  NotFound,  // no such name, or a directory of its path is missing
  // Another program has the file at this moment (holds it open without
  // letting others in, or is renaming it); a later try may succeed. Only
  // Windows tells this apart; on POSIX such a clash does not fail.
  LostRace,
  Other,  // any other failure
};

struct Status {
  Outcome outcome = Outcome::Ok;
  // The error number as the C library knows it (an errno value such as
  // ENOSPC; the Win32 layer sorts its native errors into these as the C
  // runtime does), for messages: 0 when the operation succeeded.
  int code = 0;

  bool ok() const { return outcome == Outcome::Ok; }
};

// A text for a failure, such as "No space left on device".
std::string error_text(const Status& status);

}  // namespace platform
