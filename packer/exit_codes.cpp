/*
 * Picks the run's exit code by testing the outcome's fields in a fixed order, so the first one set
 * decides the code.
 */
#include "packer/exit_codes.h"

namespace packer {

int exit_code(const RunOutcome& outcome) {
  // A stop signal outranks everything else: signal 15 gives 128 + 15 = 143.
  if (outcome.stop_signal != 0) return kExitSignalBase + outcome.stop_signal;
  if (outcome.not_recorded) return kExitNotRecorded;
  if (outcome.stopped_by != kExitOk) return outcome.stopped_by;
  if (outcome.wrong_line_seen) return kExitBatchFile;
  // Reached only when nothing above applies, so this returns kExitOk, kExitLeftMove or
  // kExitBatchDelete.
  return outcome.end_of_run;
}

}  // namespace packer
