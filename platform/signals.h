// Stop signals: a request to end the run (SIGTERM from cron's timeout,
// SIGINT from the keyboard, SIGHUP from a closed terminal; on Windows
// Ctrl+C as SIGINT, and Ctrl+Break, a closed console, the end of the
// session or a shutdown as SIGTERM). The program finishes or undoes what it
// is doing and ends, rather than dying with its locks held and a packet
// under a temporary name.
#pragma once

namespace platform {

// Catches the stop signals from now on and ignores SIGPIPE, so that a
// closed standard output is a failed write, not the end of the program.
// A started program gets every signal at its default again.
void catch_stop_signals();

// The first stop signal caught since catch_stop_signals(), or 0. Later
// signals do not change it.
int stop_signal();

// While on, a stop signal is passed on as SIGTERM to the program that
// run_process is waiting for, so that it ends soon; off, the program runs to
// its end. On by default. On Windows the program shares our console and
// sees a console event itself; passing on ends it, and run_process then
// reports exit code 143 whatever it exited with, since it may have stopped
// part-way.
void pass_stop_signals(bool on);

// For tests: forgets the signal caught.
void reset_stop_signal();

}  // namespace platform
