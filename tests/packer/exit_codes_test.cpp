/*
 * Checks that packer::exit_code, given a RunOutcome with several conditions set, returns the code
 * of the first that applies: a stop signal gives 128 plus its number (15 gives 143), then
 * not_recorded gives 103, then stopped_by, then a wrong line seen gives 102, then end_of_run.
 */
#include "packer/exit_codes.h"

#include <gtest/gtest.h>

namespace {

using packer::RunOutcome;

// What decides the exit code, when a run met several things at once.
TEST(ExitCodeTest, TheFirstThatAppliesDecides) {
  const struct {
    const char* name;
    int stopped_by;
    bool wrong_line_seen;
    bool not_recorded;
    int end_of_run;
    // A signal number, or 0 for none; in these rows a nonzero one outranks every other field.
    int stop_signal;
    int expected;
  } rows[] = {
      {"nothing met", 0, false, false, 0, 0, 0},
      {"a signal before all", 102, true, true, 105, 15, 143},
      {"SIGINT", 0, false, false, 0, 2, 130},
      {"not recorded before a stop", 101, true, true, 104, 0, 103},
      {"not recorded before the end of run", 0, false, true, 105, 0, 103},
      {"no archiver table", 101, false, false, 0, 0, 101},
      {"batch file unreadable before wrong lines", 102, true, false, 0, 0, 102},
      {"wrong lines before the end of run", 0, true, false, 105, 0, 102},
      {"LeftFile not moved", 0, false, false, 104, 0, 104},
      {"batch file not deleted", 0, false, false, 105, 0, 105},
  };
  for (const auto& row : rows) {
    RunOutcome outcome;
    outcome.stopped_by = row.stopped_by;
    outcome.wrong_line_seen = row.wrong_line_seen;
    outcome.not_recorded = row.not_recorded;
    outcome.end_of_run = row.end_of_run;
    outcome.stop_signal = row.stop_signal;
    EXPECT_EQ(packer::exit_code(outcome), row.expected) << row.name;
  }
}

}  // namespace
