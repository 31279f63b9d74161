// The exit codes of pelgrin, which the calling batch file tests. A run
// stopped by a signal ends with kExitSignalBase + the signal number; then
// the first that applies of kExitNotRecorded, kExitBatchFile,
// kExitLeftMove and kExitBatchDelete.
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

}  // namespace packer
