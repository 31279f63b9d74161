// What the sweeps share: the points a sweep stops its runs at, and the
// tally of what the node held after each.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/crash/crash_batches.h"
#include "tests/crash/crash_check.h"

namespace crash {

// The cron run that the sweeps stop: the batch file, and -r.
extern const std::vector<std::string> kCronRun;

// A watchdog for a run that hangs, never a measure.
constexpr std::chrono::seconds kRunLimit{120};

// The calls that the shim's listing at `path` names, one a line.
std::vector<std::string> listed_calls(const std::string& path);

// What comes after the stopped run of `batch` in `dir`: the mailer ends its
// session and gives its flag back, then the next cron runs come. The first
// takes what the stopped run left; the batch file it made may hold lines
// for the second. Returns their exit codes.
std::vector<int> recovery_runs(const Batch& batch, const std::string& dir);

// " 137 0 0 0"
std::string codes_text(const std::vector<int>& codes);

// NODETOOLS_CRASH_SWEEP=full asks for every point (.ci/run); without it a
// sweep tries a sample.
bool full_sweep();

// The counted calls among 1 to `count` to stop at: `wanted` of them spread
// evenly up to the last, or all of them when `wanted` is `count` or more.
std::vector<unsigned long> spread(unsigned long count, unsigned long wanted);

// What the points of a sweep found, added up, with a report of each point
// that found anything.
struct Tally {
  int points = 0;
  int unsound = 0;  // points whose check is not sound
  int lost = 0;
  int stranded = 0;
  int leftovers = 0;
  int error_lines = 0;
  int duplicates = 0;
  std::ostringstream report;

  // Adds `check`; when it found anything, reports it under `heading` and
  // the lines of `details`.
  void add(const NodeCheck& check, const std::string& heading,
           const std::vector<std::string>& details);

  // "6 points, 4 unsound: 0 lost, 1 stranded, 14 leftovers, 0 ErrorFile
  // lines; 0 duplicates"
  std::string summary() const;
};

}  // namespace crash
