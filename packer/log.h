// The packer's log and its side files. Every failure is told by one log
// line, and every request that cannot be done now is kept as a batch line in
// a side file, so that nothing is lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_stream.h"

namespace packer {

// The log stream: the file of -n, or standard output.
struct Log {
  std::string program_name;   // argument 0, at the head of every line
  platform::TextWriter file;  // not open: log lines go to standard output
};

// Sets the program name and, when `path` is given, opens that file for
// appending. A file that cannot be opened is not reported: the lines then
// go to standard output.
void log_open(Log& log, const std::string& program_name,
              const std::optional<std::string>& path);

// Writes one line: the program name, ": " and the four pieces, then a line
// end (CR LF). Write errors are ignored.
void log_msg(Log& log, std::string_view piece1, std::string_view piece2 = "",
             std::string_view piece3 = "", std::string_view piece4 = "");

// Writes out the lines not yet written and closes the log file. Lines
// written before a program is started already reach their file first: the
// start flushes every stream.
void log_close(Log& log);

// Appends the request's words to `side_file` as one batch line: every word
// followed by one blank, then CR LF. Returns true when the line is written
// and the file closed without error; otherwise the log line "Can't append
// line <words> to <name>" keeps the request, and returns false.
bool append_batch_line(Log& log, const std::vector<std::string>& words,
                       const std::string& side_file);

// True when `side_file` holds the batch line of `words`, as
// append_batch_line writes it, among the lines from byte `from` on (the
// start of a line). Reads them once, a block at a time.
bool batch_line_written_since(const std::vector<std::string>& words,
                              const std::string& side_file, std::uint64_t from);

}  // namespace packer
