// Cuts the power under pelgrin and dunmoc on a real kernel, at each of
// their file-changing calls in turn and at the end of the finished run
// (power_cut.h says how), then lets the next cron runs go on on the
// repaired disk, and checks that every packet is delivered or still
// pending, and that every message is whole or absent. The default preset
// tries a few points of each batch, NODETOOLS_CRASH_SWEEP=full all of them
// (.ci/run). Needs root and a free loop device, and skips without them.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "badmsg/msg_header.h"
#include "tests/crash/crash_batches.h"
#include "tests/crash/crash_check.h"
#include "tests/crash/ext4_image.h"
#include "tests/crash/power_cut.h"
#include "tests/crash/sweep.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using crash::Batch;
using crash::MountedImage;
using crash::Taken;

constexpr unsigned long kEveryPoint = ULONG_MAX;

// A way to cut the power, and the points it is tried at besides the end of
// the finished run: a sample in the default preset, more in the full sweep.
struct CutKind {
  const char* name;
  crash::Commit commit;
  // Without their syncs the programs must lose mail: the row shows that
  // the sweep sees a power cut at all.
  bool syncs_left_out;
  unsigned long sample;  // 0: the kind is tried in the full sweep only
  unsigned long full;
};

const CutKind kCuts[] = {
    {"commit", crash::Commit::Forced, false, 4, kEveryPoint},
    {"wait", crash::Commit::Timer, false, 0, 3},
    {"nosync", crash::Commit::Forced, true, 2, 8},
};

class PowerCutTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    std::string why = crash::images_unavailable();
    if (!why.empty())
      GTEST_SKIP() << "a power cut needs root and a loop device: " << why;
  }

  std::string node() const { return crash::mount_dir(dir()); }

  // The points of `kind` among `count` calls, or none when the kind waits
  // for the full sweep.
  static std::vector<unsigned long> points_of(const CutKind& kind,
                                              unsigned long count) {
    return crash::spread(count, crash::full_sweep() ? kind.full : kind.sample);
  }

  static bool tried_now(const CutKind& kind) {
    return crash::full_sweep() || kind.sample > 0;
  }

  // Takes the point at `k` and brings the cut image up on node(). Returns
  // e2fsck's exit code, or -1 after a test failure.
  int cut_at(unsigned long k, const CutKind& kind, const char* tosser,
             const std::vector<crash::ProgramRun>& runs, Taken& taken,
             MountedImage& image) {
    taken =
        crash::take(dir(), k, {kind.commit, kind.syncs_left_out, tosser}, runs);
    EXPECT_EQ(taken.failure, "") << heading(k, taken);
    if (!taken.failure.empty()) return -1;
    std::string output;
    int code = crash::bring_up(dir(), image, output);
    EXPECT_TRUE(code >= 0 && code < 4)
        << heading(k, taken) << "\ne2fsck " << code << ":\n"
        << output;
    return code;
  }

  static std::string heading(unsigned long k, const Taken& taken) {
    return k == 0 ? std::string("the runs finished")
                  : "cut at " + std::to_string(k) + ": " + taken.call;
  }

  // "e2fsck 1, exit codes 0 0 stopped": the repair, then the runs that
  // ended before the cut and whether one stood still there.
  static std::string outcome(int repaired, unsigned long k,
                             const std::vector<int>& codes) {
    return "e2fsck " + std::to_string(repaired) + ", exit codes" +
           crash::codes_text(codes) + (k > 0 ? " stopped" : "");
  }
};

class PelgrinPowerCutTest
    : public PowerCutTest,
      public ::testing::WithParamInterface<std::tuple<std::size_t, int>> {
 protected:
  const Batch& batch() const {
    return crash::batches()[std::get<0>(GetParam())];
  }
  const CutKind& kind() const { return kCuts[std::get<1>(GetParam())]; }

  // Cuts at `k`, lets the next cron runs go on, checks the node and adds
  // it to `tally`. Returns the counted calls of the run.
  unsigned long try_point(unsigned long k, crash::Tally& tally) {
    Taken taken;
    MountedImage image;
    int repaired = cut_at(k, kind(), batch().tosser,
                          {{PELGRIN_PATH, crash::kCronRun}}, taken, image);
    if (repaired < 0) return taken.calls;
    std::vector<int> after = crash::recovery_runs(batch(), node());
    tally.add(crash::check_node(batch(), node()), heading(k, taken),
              {outcome(repaired, k, taken.exit_codes) + "; then" +
               crash::codes_text(after)});
    EXPECT_EQ(crash::put_away(dir(), image), "");
    return taken.calls;
  }
};

TEST_P(PelgrinPowerCutTest, EveryPacketIsDeliveredOrPending) {
  if (!tried_now(kind()))
    GTEST_SKIP() << "this kind of cut is tried in the full sweep only";
  ASSERT_EQ(crash::make_template(dir(),
                                 [this](const std::string& where) {
                                   crash::lay_out(batch(), where);
                                 }),
            "");
  if (HasFatalFailure()) return;
  crash::Tally tally;
  unsigned long calls = try_point(0, tally);
  ASSERT_GT(calls, 0u) << "the shim counted no call";
  for (unsigned long k : points_of(kind(), calls)) try_point(k, tally);
  std::cout << "batch " << batch().name
            << ", the power cut at pelgrin's calls (" << kind().name << "), "
            << calls << " counted calls\n"
            << tally.report.str() << tally.summary() << "\n";
  if (kind().syncs_left_out) {
    EXPECT_GT(tally.lost + tally.stranded, 0)
        << "without its syncs pelgrin must lose mail here: the sweep does "
           "not see the power cut";
  } else {
    EXPECT_EQ(tally.lost, 0) << "the report above names each point";
    EXPECT_EQ(tally.stranded, 0) << "the report above names each point";
  }
}

std::string pelgrin_name(
    const ::testing::TestParamInfo<PelgrinPowerCutTest::ParamType>& info) {
  return std::string(crash::batches()[std::get<0>(info.param)].name) + "_" +
         kCuts[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Batches, PelgrinPowerCutTest,
                         ::testing::Combine(::testing::Range<std::size_t>(
                                                0, crash::batches().size()),
                                            ::testing::Range(0, 3)),
                         pelgrin_name);

// The bad-mail area that dunmoc writes into: a message of an earlier run,
// then a batch of runs that write the next ones.
const char kTarnlist[] = "Address 2:5020/1\nBadArea BAD badmail\n";
const char kBadArea[] = "badmail";
const std::vector<crash::ProgramRun> kDunmocRuns = {
    {DUNMOC_PATH, {"dunmoc", "2:5020/2", "NEW.AREA1"}},
    {DUNMOC_PATH, {"dunmoc", "2:5020/3", "NEW.AREA2"}},
    {DUNMOC_PATH, {"dunmoc", "2:5020/4", "NEW.AREA3"}},
};

// The files of the directory `dir`: name, bytes.
std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : testing_support::list_dir(dir))
    files[name] = testing_support::read_file(dir + "/" + name);
  return files;
}

// A message's bytes but its date, which a run writes at another minute.
std::string undated(std::string bytes) {
  if (bytes.size() >= badmsg::kDateTimeOffset + badmsg::kDateTimeSize)
    bytes.replace(badmsg::kDateTimeOffset, badmsg::kDateTimeSize,
                  badmsg::kDateTimeSize, '-');
  return bytes;
}

// The area of the earlier run, in `dir`. Fails the test on error.
void lay_out_area(const std::string& dir) {
  testing_support::write_file(dir + "/tarnlist.cfg", kTarnlist);
  fs::create_directory(dir + "/" + kBadArea);
  testing_support::RunResult run = testing_support::run(
      DUNMOC_PATH, {"dunmoc", "2:5020/1", "OLD.AREA"}, dir);
  ASSERT_EQ(run.exit_code, 0) << run.out;
}

class DunmocPowerCutTest : public PowerCutTest,
                           public ::testing::WithParamInterface<int> {
 protected:
  const CutKind& kind() const { return kCuts[GetParam()]; }

  // The area after the whole batch, written on the test's own disk: each
  // message as it must be found when it is found.
  void write_reference() {
    fs::create_directory("reference");
    lay_out_area("reference");
    if (HasFatalFailure()) return;
    for (const crash::ProgramRun& run : kDunmocRuns)
      ASSERT_EQ(
          testing_support::run(run.program, run.argv, "reference").exit_code,
          0);
    reference_ = files_in(std::string("reference/") + kBadArea);
    ASSERT_EQ(reference_.size(), kDunmocRuns.size() + 1);
  }

  // Cuts at `k` and checks the area: adds the messages not whole (and what
  // e2fsck put in lost+found) to `broken`, and the missing messages of runs
  // that said they were done to `lost`. Returns the counted calls of the
  // runs.
  unsigned long try_point(unsigned long k, std::ostringstream& report,
                          int& broken, int& lost) {
    Taken taken;
    MountedImage image;
    int repaired = cut_at(k, kind(), nullptr, kDunmocRuns, taken, image);
    if (repaired < 0) return taken.calls;
    std::vector<std::string> found;
    std::map<std::string, std::string> area = files_in(node() + "/" + kBadArea);
    // The messages sort as they are written: the earlier run's, then one
    // for each run of the batch.
    std::size_t done = 1;
    for (int code : taken.exit_codes) done += code == 0 ? 1 : 0;
    std::size_t position = 0;
    for (const auto& [name, expected] : reference_) {
      bool said_done = position++ < done;
      auto there = area.find(name);
      if (there == area.end()) {
        if (!said_done) continue;
        ++lost;
        found.push_back("lost: " + name);
      } else if (undated(there->second) != undated(expected)) {
        ++broken;
        found.push_back("not whole: " + name + " of " +
                        std::to_string(there->second.size()) + " bytes, " +
                        (said_done ? "its run done" : "its run stopped"));
      }
    }
    for (const auto& named : area)
      if (reference_.count(named.first) == 0) {
        ++broken;
        found.push_back("not written by a run: " + named.first);
      }
    for (const std::string& name :
         testing_support::list_dir(node() + "/lost+found")) {
      ++broken;
      found.push_back("in lost+found: " + name);
    }
    if (!found.empty()) {
      report << heading(k, taken) << "\n  "
             << outcome(repaired, k, taken.exit_codes) << "\n";
      for (const std::string& line : found) report << "  " << line << "\n";
    }
    EXPECT_EQ(crash::put_away(dir(), image), "");
    return taken.calls;
  }

  std::map<std::string, std::string> reference_;  // name: bytes
};

TEST_P(DunmocPowerCutTest, EveryMessageIsWholeOrAbsent) {
  if (!tried_now(kind()))
    GTEST_SKIP() << "this kind of cut is tried in the full sweep only";
  write_reference();
  if (HasFatalFailure()) return;
  ASSERT_EQ(crash::make_template(dir(), lay_out_area), "");
  if (HasFatalFailure()) return;
  std::ostringstream report;
  int broken = 0, lost = 0;
  unsigned long calls = try_point(0, report, broken, lost);
  ASSERT_GT(calls, 0u) << "the shim counted no call";
  std::vector<unsigned long> points = points_of(kind(), calls);
  for (unsigned long k : points) try_point(k, report, broken, lost);
  std::cout << "dunmoc, the power cut at its calls (" << kind().name << "), "
            << calls << " counted calls\n"
            << report.str() << points.size() + 1 << " points: " << broken
            << " not whole, " << lost << " lost\n";
  if (kind().syncs_left_out) {
    EXPECT_GT(broken + lost, 0)
        << "without its syncs dunmoc must lose a message here: the sweep "
           "does not see the power cut";
  } else {
    EXPECT_EQ(broken, 0) << "the report above names each point";
    EXPECT_EQ(lost, 0) << "the report above names each point";
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, DunmocPowerCutTest, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kCuts[info.param].name);
                         });

}  // namespace
