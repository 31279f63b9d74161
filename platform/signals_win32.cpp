#include "platform/signals.h"

#include <csignal>

#include "platform/signals_win32.h"

namespace platform {

namespace {

// The console runs the handler on a thread of its own, so the state it
// shares with the main thread is atomic or under the lock.
volatile LONG g_signal = 0;
volatile LONG g_pass = 1;
SRWLOCK g_child_lock = SRWLOCK_INIT;
HANDLE g_child = nullptr;

static_assert(kStoppedChildExitCode == 128 + SIGTERM);

// Ends the waited program, if any, when stops are passed on and one came.
// The program shares our console and saw the event itself; this is for
// one that did not end by it, such as a batch file whose interpreter asks
// whether to stop.
void pass_on_if_stopping() {
  ::AcquireSRWLockExclusive(&g_child_lock);
  if (g_child != nullptr && g_pass != 0 && g_signal != 0)
    ::TerminateProcess(g_child, static_cast<UINT>(kStoppedChildExitCode));
  ::ReleaseSRWLockExclusive(&g_child_lock);
}

BOOL WINAPI on_console_event(DWORD event) {
  int signal_number = signal_of_console_event(event);
  if (signal_number == 0) return FALSE;
  note_stop_signal(signal_number);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // After a closed console, a logoff or a shutdown the system ends the
  // process as soon as this returns: the main thread is given the time the
  // system allows to undo its request and end the run itself.
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

int signal_of_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

void catch_stop_signals() {
  // Whoever started us may have turned Ctrl+C off for us; we want to hear
  // it, and the programs we start get it at its default again.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

int stop_signal() { return static_cast<int>(g_signal); }

void pass_stop_signals(bool on) {
  ::InterlockedExchange(&g_pass, on ? 1 : 0);
  pass_on_if_stopping();
}

void reset_stop_signal() { ::InterlockedExchange(&g_signal, 0); }

void note_stop_signal(int signal_number) {
  ::InterlockedCompareExchange(&g_signal, signal_number, 0);
  pass_on_if_stopping();
}

bool child_stopped() { return g_signal != 0 && g_pass != 0; }

void set_waited_child(HANDLE process) {
  ::AcquireSRWLockExclusive(&g_child_lock);
  g_child = process;
  ::ReleaseSRWLockExclusive(&g_child_lock);
  // A stop that came while the program was being started found no program
  // to pass it on to.
  pass_on_if_stopping();
}

}  // namespace platform
