// What the console control handling of the Win32 layer tells the process
// start, and its tests.
#pragma once

#include <windows.h>

namespace platform {

// The process run_process waits for, or nullptr: a stop passed on ends it.
void set_waited_child(HANDLE process);

// Records the stop signal `signal_number` as the console handler does,
// unless one came before, and passes it on.
void note_stop_signal(int signal_number);

// True when a stop signal has come and stops are passed on: the program
// run_process waited for was ended because of it.
bool child_stopped();

// The exit code of a program ended because of a stop, as a program ended
// by SIGTERM tells it on POSIX.
constexpr int kStoppedChildExitCode = 128 + 15;

// The stop signal that the console event `event` stands for: SIGINT for
// Ctrl+C; SIGTERM for Ctrl+Break, a closed console, the end of the
// session and a shutdown; 0 for any other.
int signal_of_console_event(DWORD event);

}  // namespace platform
