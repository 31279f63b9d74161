// What fakeprog does that only an OS can tell or do. Each returns false
// when it fails, or when this OS has no such thing.
#pragma once

#include <string>

namespace fakeprog {

// --fds: the descriptors open at the start, one a line in ascending order.
bool write_descriptors(const std::string& path);

// --holds=PATH,FILE: whether a handle inherited refers to the file PATH.
bool write_handle_check(const std::string& option);

// --signals: the signals ignored and blocked at the start.
bool write_signal_lines(const std::string& path);

// --print: `text` and LF on standard output, exactly these bytes.
bool print_line(const std::string& text);

// --fill: writes `path` until its file system refuses a single byte more.
bool fill(const std::string& path);

// Makes a stop from the console end this program as the system's default
// does: on Windows, Ctrl+C ends it with STATUS_CONTROL_C_EXIT (wine's own
// default ends it with 0, as if it had done its work). Nothing on POSIX,
// where the default disposition of the stop signals ends it.
void stop_as_the_system_does();

// --kill-parent: ends the parent as if it crashed.
bool kill_parent();

// --signal=N: ends this process by signal N, or as the OS comes closest.
void end_by_signal(int signal_number);

}  // namespace fakeprog
