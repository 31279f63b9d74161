/*
 * Holds what the crash sweeps share: reading the shim's listing of calls, choosing the counted
 * calls to stop at, the recovery runs after a stopped run, and the tally of what each point found.
 * A sweep picks its points with spread, runs recovery_runs after each stop, and feeds each check
 * into a Tally, whose summary and report it shows at the end.
 */
#include "tests/crash/sweep.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace crash {

namespace {

constexpr int kRecoveryRuns = 3;

}  // namespace

const std::vector<std::string> kCronRun = {"pelgrin", "@hobrun.bat", "-r"};

std::vector<std::string> listed_calls(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(testing_support::read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<int> recovery_runs(const Batch& batch, const std::string& dir) {
  // A batch without a busy flag has nothing to give back; remove only returns false when the flag
  // is already gone.
  if (batch.busy_flag != nullptr)
    std::filesystem::remove(dir + "/" + batch.busy_flag);
  std::vector<int> codes;
  // Each run is bounded by kRunLimit, and its exit code is kept whatever it is, so a hung run
  // shows in the codes.
  for (int run = 0; run < kRecoveryRuns; ++run)
    codes.push_back(
        testing_support::run_bounded(PELGRIN_PATH, kCronRun, kRunLimit, dir)
            .exit_code);
  return codes;
}

std::string codes_text(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text += " " + std::to_string(code);
  return text;
}

bool full_sweep() {
  const char* value = std::getenv("NODETOOLS_CRASH_SWEEP");
  return value != nullptr && std::string(value) == "full";
}

std::vector<unsigned long> spread(unsigned long count, unsigned long wanted) {
  std::vector<unsigned long> result;
  for (unsigned long k = 1; k <= count; ++k)
    if (wanted >= count || (k * wanted) % count < wanted) result.push_back(k);
  return result;
}

void Tally::add(const NodeCheck& check, const std::string& heading,
                const std::vector<std::string>& details) {
  // Every point is counted, but only a point that describe finds something in goes into the
  // report.
  ++points;
  if (!check.sound()) ++unsound;
  lost += static_cast<int>(check.lost.size());
  stranded += static_cast<int>(check.stranded.size());
  leftovers += static_cast<int>(check.leftovers.size());
  error_lines += static_cast<int>(check.error_lines.size());
  duplicates += static_cast<int>(check.duplicates.size());
  std::vector<std::string> found = describe(check);
  if (found.empty()) return;
  report << heading << "\n";
  for (const std::string& line : details) report << "  " << line << "\n";
  for (const std::string& line : found) report << "  " << line << "\n";
}

std::string Tally::summary() const {
  std::ostringstream text;
  text << points << " points, " << unsound << " unsound: " << lost << " lost, "
       << stranded << " stranded, " << leftovers << " leftovers, "
       << error_lines << " ErrorFile lines; " << duplicates << " duplicates";
  return text.str();
}

}  // namespace crash
