/*
 * Records the first stop signal in flags that the handler may safely touch, and passes it on as
 * SIGTERM to the program run_process waits for. The handler, pass_stop_signals and
 * set_waited_child each send it, so a stop that comes before, during or after the child is
 * registered still reaches it while passing is on.
 */
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

#include "platform/signals_posix.h"

namespace platform {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_pass = 1;
volatile std::sig_atomic_t g_child = 0;

void on_stop_signal(int signal_number) {
  if (g_signal == 0) g_signal = signal_number;
  if (g_pass != 0 && g_child > 0) ::kill(static_cast<pid_t>(g_child), SIGTERM);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(signal_number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int stop_signal() { return g_signal; }

void pass_stop_signals(bool on) {
  g_pass = on ? 1 : 0;
  if (on && g_signal != 0 && g_child > 0)
    ::kill(static_cast<pid_t>(g_child), SIGTERM);
}

void reset_stop_signal() { g_signal = 0; }

void set_waited_child(pid_t pid) {
  g_child = pid;
  // A signal that came while the program was being started found no child
  // to pass it on to.
  if (pid > 0 && g_pass != 0 && g_signal != 0) ::kill(pid, SIGTERM);
}

}  // namespace platform
