// The exit codes of pelgrin, which the calling batch file tests, and the
// one place that turns what a run met into its exit code.
#pragma once

namespace packer {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 101;        // usage shown, or no archiver table
constexpr int kExitBatchFile = 102;    // batch file unreadable, wrong lines,
                                       // or one of the run's side files
constexpr int kExitNotRecorded = 103;  // a request could not be recorded
constexpr int kExitLeftMove = 104;     // -r: LeftFile not moved onto batch file
constexpr int kExitBatchDelete = 105;  // -r: batch file not deleted
constexpr int kExitSignalBase = 128;

// What a run met, from its start to its end.
struct RunOutcome {
  // kExitUsage or kExitBatchFile when the run could not go on: no archiver
  // table, or a batch file that could not be opened, read or used.
  int stopped_by = kExitOk;
  bool wrong_line_seen = false;
  bool not_recorded = false;  // a request not recorded where it belongs
  int end_of_run = kExitOk;   // kExitLeftMove or kExitBatchDelete
  int stop_signal = 0;        // the first stop signal, 0 when none came
};

// The exit code of a run: 128 + the stop signal, then kExitNotRecorded,
// then the first of stopped_by, a wrong line (kExitBatchFile) and the end
// of run's result.
int exit_code(const RunOutcome& outcome);

}  // namespace packer
