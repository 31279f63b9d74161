/*
 * Checks that platform::signal_of_console_event maps Ctrl+C to SIGINT, every other listed console
 * event to SIGTERM, and an event number it does not know, such as 7, to 0.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/signals_win32.h"

namespace {

TEST(SignalsWin32Test, ConsoleEventsStandForStopSignals) {
  struct Case {
    const char* event_name;
    DWORD event;
    int signal_number;
  } cases[] = {
      {"Ctrl+C", CTRL_C_EVENT, SIGINT},
      {"Ctrl+Break", CTRL_BREAK_EVENT, SIGTERM},
      {"console closed", CTRL_CLOSE_EVENT, SIGTERM},
      {"logoff", CTRL_LOGOFF_EVENT, SIGTERM},
      {"shutdown", CTRL_SHUTDOWN_EVENT, SIGTERM},
      {"unknown event", 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::signal_of_console_event(c.event), c.signal_number)
        << c.event_name;
}

}  // namespace
