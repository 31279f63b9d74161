// Kills pelgrin at each of its file-changing calls in turn, or the
// archiver or move command it runs at each of theirs, as the OOM killer or
// a crash would, then lets the next cron runs go on as they come, and
// checks that every packet is delivered or still waits for a run to do it,
// and that nothing the killed run left stays behind. The fault shim counts
// the calls and raises SIGKILL at the chosen one. The default preset runs
// a few points of each batch; NODETOOLS_CRASH_SWEEP=full runs all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/crash/crash_batches.h"
#include "tests/crash/crash_check.h"
#include "tests/crash/sweep.h"
#include "tests/support/fault_env.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using crash::Batch;
using crash::NodeCheck;
using testing_support::RunResult;

// Whose calls are counted, and whom the signal ends.
struct Sweep {
  const char* name;
  const char* scope;   // FAULT_SHIM_SCOPE; nullptr: pelgrin's own calls
  const char* target;  // FAULT_SHIM_STOP_TARGET
};

const Sweep kSweeps[] = {
    // pelgrin killed at a call of its own
    {"pelgrin", nullptr, "process"},
    // the archiver or the move command killed alone, at a call of its own
    {"child", "children", "process"},
    // that program and pelgrin killed at once, as the OOM killer may
    {"group", "children", "group"},
};

// Points of a sample run, spread over the batch.
constexpr unsigned long kSamplePoints = 5;

// One killed run and the runs after it.
struct Point {
  unsigned long k;      // the counted call killed at; 0: none
  std::string call;     // that call, as the listing names it
  unsigned long calls;  // counted calls the run made (all of them when k=0)
  std::vector<int> exit_codes;  // of the killed run, then of the others
  NodeCheck check;
};

class CrashSweepTest
    : public testing_support::TempDirTest,
      public ::testing::WithParamInterface<std::tuple<std::size_t, int>> {
 protected:
  const Batch& batch() const {
    return crash::batches()[std::get<0>(GetParam())];
  }
  const Sweep& sweep() const { return kSweeps[std::get<1>(GetParam())]; }

  Point run_point(unsigned long k) {
    Point point{k, "", 0, {}, {}};
    fs::remove_all("work");
    fs::copy("template", "work", fs::copy_options::recursive);
    const std::string listing = dir() + "/listing";
    fs::remove(listing);
    std::vector<std::string> env = testing_support::fault_shim_env("");
    env.push_back("FAULT_SHIM_TRACE=" + listing);
    env.push_back(std::string("FAULT_SHIM_APPEND=") + batch().tosser);
    env.push_back(std::string("FAULT_SHIM_STOP_TARGET=") + sweep().target);
    if (sweep().scope != nullptr)
      env.push_back(std::string("FAULT_SHIM_SCOPE=") + sweep().scope);
    if (k > 0) env.push_back("FAULT_SHIM_STOP=SIGKILL:" + std::to_string(k));
    RunResult killed = testing_support::run_bounded(
        PELGRIN_PATH, crash::kCronRun, crash::kRunLimit, "work", env);
    point.exit_codes.push_back(killed.exit_code);
    std::vector<std::string> calls = crash::listed_calls(listing);
    point.calls = calls.size();
    if (k > 0 && k <= calls.size()) point.call = calls[k - 1];
    for (int code : crash::recovery_runs(batch(), "work"))
      point.exit_codes.push_back(code);
    point.check = crash::check_node(batch(), "work");
    return point;
  }
};

TEST_P(CrashSweepTest, NoPacketIsLostOrStrandedAndNothingIsLeftBehind) {
  fs::create_directory("template");
  crash::lay_out(batch(), "template");
  if (HasFatalFailure()) return;
  Point whole = run_point(0);
  ASSERT_GT(whole.calls, 0u) << "the shim counted no call";
  std::vector<Point> results = {whole};
  for (unsigned long k : crash::spread(
           whole.calls, crash::full_sweep() ? whole.calls : kSamplePoints)) {
    results.push_back(run_point(k));
    ASSERT_FALSE(results.back().call.empty())
        << "the run never reached counted call " << k;
  }

  crash::Tally tally;
  for (const Point& point : results)
    tally.add(point.check,
              point.k == 0
                  ? std::string("not killed")
                  : "killed at " + std::to_string(point.k) + ": " + point.call,
              {"exit codes" + crash::codes_text(point.exit_codes)});
  std::cout << "batch " << batch().name << ", killed at the calls of "
            << (sweep().scope == nullptr ? "pelgrin" : "its programs")
            << " (signal to the " << sweep().target << "), " << whole.calls
            << " counted calls\n"
            << tally.report.str() << tally.summary() << "\n";
  EXPECT_EQ(tally.unsound, 0) << "the report above names each unsound point";
}

std::string name_of(
    const ::testing::TestParamInfo<CrashSweepTest::ParamType>& info) {
  return std::string(crash::batches()[std::get<0>(info.param)].name) + "_" +
         kSweeps[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Batches, CrashSweepTest,
                         ::testing::Combine(::testing::Range<std::size_t>(
                                                0, crash::batches().size()),
                                            ::testing::Range(0, 3)),
                         name_of);

}  // namespace
