// Kills pelgrin at each of its file-changing calls in turn, or the
// archiver or move command it runs at each of theirs, as the OOM killer or
// a crash would, then lets the next cron runs go on as they come, and
// checks that every packet is delivered or still waits for a run to do it,
// and that nothing the killed run left stays behind. The fault shim counts
// the calls and raises SIGKILL at the chosen one. The default preset runs
// a few points of each batch; NODETOOLS_CRASH_SWEEP=full runs all of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "tests/crash/crash_batches.h"
#include "tests/crash/crash_check.h"
#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using crash::Batch;
using crash::NodeCheck;
using crash::Packet;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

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

const char kConfig[] =
    "Archiver ZIP\r\nIdent 0,504b0304\r\nAdd zip -j -q %a %f\r\nEnd\r\n";
const std::vector<std::string> kRun = {"pelgrin", "@hobrun.bat", "-r"};
// The cron runs after the killed one: the first takes what the killed run
// left, the batch file it made may hold lines for the second.
constexpr int kRecoveryRuns = 3;
// A watchdog for a run that hangs, never a measure.
constexpr std::chrono::seconds kRunLimit{120};
// Points of a sample run, spread over the batch.
constexpr unsigned long kSamplePoints = 5;

bool full_sweep() {
  const char* value = std::getenv("NODETOOLS_CRASH_SWEEP");
  return value != nullptr && std::string(value) == "full";
}

// The counted calls to kill at, of `count`: all, or a sample spread evenly
// up to the last.
std::vector<unsigned long> points(unsigned long count) {
  std::vector<unsigned long> result;
  for (unsigned long k = 1; k <= count; ++k)
    if (full_sweep() || (k * kSamplePoints) % count < kSamplePoints)
      result.push_back(k);
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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

  // The node before the run, in `template`: the bundles of earlier runs,
  // the packets, the batch file, the tosser's files and the mailer's flag.
  void lay_out() {
    for (const char* sub : {"pkts", "out", "inbound", crash::kTosserDir})
      fs::create_directories(fs::path("template") / sub);
    write_file("template/compress.cfg", kConfig);
    std::string earlier;
    for (const char* line : batch().earlier)
      earlier += line + std::string("\r\n");
    for (const Packet& packet : batch().packets) {
      std::string bytes = crash::packet_bytes(packet);
      if (packet.tosser_line == nullptr) {
        write_file(std::string("template/") + packet.waiting, bytes);
        continue;
      }
      std::string tosser = std::string("template/") + crash::kTosserDir + "/";
      write_file(tosser + packet.name + ".pkt", bytes);
      write_file(tosser + packet.name + ".line",
                 packet.tosser_line + std::string("\r\n"));
    }
    if (!earlier.empty()) {
      write_file("template/earlier.bat", earlier);
      RunResult run = testing_support::run(
          PELGRIN_PATH, {"pelgrin", "@earlier.bat"}, "template");
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      fs::remove("template/earlier.bat");
    }
    std::string lines;
    for (const char* line : batch().lines) lines += line + std::string("\r\n");
    write_file("template/hobrun.bat", lines);
    // A mailer's flag names its process, as binkd's does: a running one.
    if (batch().busy_flag != nullptr)
      write_file(std::string("template/") + batch().busy_flag,
                 std::to_string(::getpid()) + "\n");
  }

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
    RunResult killed = testing_support::run_bounded(PELGRIN_PATH, kRun,
                                                    kRunLimit, "work", env);
    point.exit_codes.push_back(killed.exit_code);
    std::vector<std::string> calls = lines_of(read_file(listing));
    point.calls = calls.size();
    if (k > 0 && k <= calls.size()) point.call = calls[k - 1];
    // The mailer ends its session and gives its flag back.
    if (batch().busy_flag != nullptr)
      fs::remove(std::string("work/") + batch().busy_flag);
    for (int run = 0; run < kRecoveryRuns; ++run)
      point.exit_codes.push_back(
          testing_support::run_bounded(PELGRIN_PATH, kRun, kRunLimit, "work")
              .exit_code);
    point.check = crash::check_node(batch(), "work");
    return point;
  }
};

std::string exit_codes_of(const Point& point) {
  std::string text;
  for (int code : point.exit_codes) text += " " + std::to_string(code);
  return text;
}

TEST_P(CrashSweepTest, NoPacketIsLostOrStrandedAndNothingIsLeftBehind) {
  lay_out();
  if (HasFatalFailure()) return;
  Point whole = run_point(0);
  ASSERT_GT(whole.calls, 0u) << "the shim counted no call";
  std::vector<Point> results = {whole};
  for (unsigned long k : points(whole.calls)) {
    results.push_back(run_point(k));
    ASSERT_FALSE(results.back().call.empty())
        << "the run never reached counted call " << k;
  }

  std::ostringstream report;
  report << "batch " << batch().name << ", killed at the calls of "
         << (sweep().scope == nullptr ? "pelgrin" : "its programs")
         << " (signal to the " << sweep().target << "), " << whole.calls
         << " counted calls\n";
  int unsound = 0, lost = 0, stranded = 0, leftovers = 0, errors = 0,
      duplicates = 0;
  for (const Point& point : results) {
    const NodeCheck& check = point.check;
    lost += static_cast<int>(check.lost.size());
    stranded += static_cast<int>(check.stranded.size());
    leftovers += static_cast<int>(check.leftovers.size());
    errors += static_cast<int>(check.error_lines.size());
    duplicates += static_cast<int>(check.duplicates.size());
    std::vector<std::string> found = crash::describe(check);
    if (!check.sound()) ++unsound;
    if (found.empty()) continue;
    report << (point.k == 0
                   ? std::string("not killed")
                   : "killed at " + std::to_string(point.k) + ": " + point.call)
           << "\n  exit codes" << exit_codes_of(point) << "\n";
    for (const std::string& line : found) report << "  " << line << "\n";
  }
  report << results.size() << " points, " << unsound << " unsound: " << lost
         << " lost, " << stranded << " stranded, " << leftovers
         << " leftovers, " << errors << " ErrorFile lines; " << duplicates
         << " duplicates\n";
  std::cout << report.str();
  EXPECT_EQ(unsound, 0) << "the report above names each unsound point";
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
