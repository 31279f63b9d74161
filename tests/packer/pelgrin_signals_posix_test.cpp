// The packer and signals: stop signals while a program it started runs or
// while its run ends, the signals a started program gets, and a standard
// output that nobody reads.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/background.h"
#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::zip_names;
using testing_support::Background;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Stand-ins added to the example configuration. HOLD damages the bundle
// and then runs until a signal ends it, after making the file "started";
// SIGNALS records the signals it was started with.
const char kStandIns[] =
    "Archiver HOLD\r\n"
    "Add fakeprog --damage=truncate --hold=started %a %f\r\n"
    "Ident 0,fff9\r\n"
    "End\r\n"
    "Archiver SIGNALS\r\n"
    "Add fakeprog --signals=signals --append %a %f\r\n"
    "Ident 0,fff8\r\n"
    "End\r\n";

// A bundle that HOLD extends, by its signature.
const char kHoldBundle[] = "\xff\xf9 earlier packets";

class PelgrinSignalsTest : public pelgrin_testing::PelgrinTest {
 protected:
  void SetUp() override {
    PelgrinTest::SetUp();
    write_file("compress.cfg", example_config() + kStandIns);
  }
};

// A standard output whose reader has gone is a failed write, not the end of
// the run: every request is done and the end of run happens as usual.
TEST_F(PelgrinSignalsTest, AClosedStandardOutputDoesNotEndTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const char* log;  // the log file's text, or nullptr when there is none
  } cases[] = {
      {"log in a file",
       {"-nlog"},
       "pelgrin: in/x.OUT - Not found file to be sent\r\n"},
      {"log on standard output", {}, nullptr},
  };
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"E", "log"}) fs::remove(name);
    write_file("in/a.OUT", "first packet");
    write_file("in/c.OUT", "third packet");
    write_file("out/k.BSY", "");  // k is busy: its request is left for later
    write_file("hobrun.bat",
               "p in/a out/n out/n.MO0 #\r\n"
               "p in/x out/n out/n.MO0 #\r\n"
               "p in/c out/k out/k.MO0 #\r\n");
    std::vector<std::string> args = {"@hobrun.bat", "-r"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    Background run;
    ASSERT_TRUE(run.start(PELGRIN_PATH, argv_of(args), "", "stderr")) << c.name;
    EXPECT_EQ(run.wait(), 0) << c.name;
    EXPECT_EQ(read_file("stderr"), "") << c.name;
    EXPECT_EQ(zip_names("out/n.MO0"), "a.PKT\n") << c.name;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << c.name;
    EXPECT_EQ(read_file("E"), "p in/x out/n out/n.MO0 # \r\n") << c.name;
    EXPECT_EQ(read_file("hobrun.bat"), "p in/c out/k out/k.MO0 # \r\n")
        << c.name;
    EXPECT_FALSE(exists("S")) << c.name;
    EXPECT_FALSE(exists("hobrun.bat.taken")) << c.name;
    if (c.log)
      EXPECT_EQ(read_file("log"), c.log) << c.name;
    else
      EXPECT_FALSE(exists("log")) << c.name;
    EXPECT_EQ(read_file("in/c.OUT"), "third packet") << c.name;
    EXPECT_FALSE(exists("in/a.OUT") || exists("in/a.PKT")) << c.name;
    expect_no_work_files("out/n", c.name);
    EXPECT_TRUE(exists("out/k.BSY")) << c.name;  // the other program's
  }
}

// A stop signal while the archiver runs: the archiver is ended, the request
// undone and kept, no later request started, and every line not yet done
// stays recorded. The run ends with 128 + the signal.
TEST_F(PelgrinSignalsTest, AStopSignalUndoesTheRequestAndKeepsTheRest) {
  struct Case {
    const char* name;
    int signal_number;
    bool rename_left;  // -r
  } cases[] = {
      {"SIGTERM with -r", SIGTERM, true}, {"SIGTERM", SIGTERM, false},
      {"SIGINT with -r", SIGINT, true},   {"SIGINT", SIGINT, false},
      {"SIGHUP with -r", SIGHUP, true},   {"SIGHUP", SIGHUP, false},
  };
  const std::string batch =
      "p in/a out/m out/m.MO0 #\r\n"
      "p in/b out/n out/n.MO0 # HOLD\r\n"
      "p in/c out/m out/m.MO0 #\r\n"
      "call p in/d out/k out/k.mo0 d\r\n";
  const std::string interrupted = "p in/b out/n out/n.MO0 # HOLD \r\n";
  const std::string upper_case_line = "p in/c out/m out/m.MO0 # \r\n";
  const std::string lower_case_line = "p in/d out/k out/k.mo0 d \r\n";
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "s", "log", "started", "hobrun.bat.progress"})
      fs::remove(name);
    write_file("in/a.OUT", "first packet");
    write_file("in/b.OUT", "second packet");
    write_file("in/c.OUT", "third packet");
    write_file("in/d.out", "fourth packet");
    write_file("out/n.MO0", kHoldBundle);
    write_file("hobrun.bat", batch);
    std::vector<std::string> args = {"@hobrun.bat", "-nlog"};
    if (c.rename_left) args.push_back("-r");

    Background run;
    ASSERT_TRUE(run.start(PELGRIN_PATH, argv_of(args), "stdout", "stderr"))
        << c.name;
    ASSERT_TRUE(run.wait_for_file("started")) << c.name;
    ASSERT_TRUE(run.signal(c.signal_number)) << c.name;
    EXPECT_EQ(run.wait(), 128 + c.signal_number) << c.name;

    EXPECT_EQ(read_file("stdout"),
              "bsy_create() at \"out/m.BSY\"\r\n"
              "bsy_create() at \"out/n.BSY\"\r\n")
        << c.name;
    EXPECT_EQ(read_file("stderr"), "") << c.name;
    EXPECT_EQ(read_file("log"),
              "pelgrin: Error packing in/b.PKT to out/n.MO0\r\n")
        << c.name;
    EXPECT_EQ(zip_names("out/m.MO0"), "a.PKT\n") << c.name;
    EXPECT_EQ(read_file("out/n.MO0"), kHoldBundle) << c.name;
    EXPECT_FALSE(exists("out/n.DLO")) << c.name;
    EXPECT_EQ(read_file("in/b.OUT"), "second packet") << c.name;
    EXPECT_FALSE(exists("in/b.PKT")) << c.name;
    EXPECT_EQ(read_file("in/c.OUT"), "third packet") << c.name;
    EXPECT_EQ(read_file("in/d.out"), "fourth packet") << c.name;
    for (const char* destination : {"out/m", "out/n", "out/k"})
      expect_no_work_files(destination, c.name);
    if (c.rename_left) {
      // Each line went to the LeftFile of its own letter case; the last
      // request's ("s") takes in the other's lines and becomes the batch
      // file.
      EXPECT_EQ(read_file("hobrun.bat"),
                lower_case_line + interrupted + upper_case_line)
          << c.name;
      EXPECT_FALSE(exists("S")) << c.name;
      EXPECT_FALSE(exists("s")) << c.name;
      EXPECT_FALSE(exists("hobrun.bat.taken")) << c.name;
      EXPECT_FALSE(exists("hobrun.bat.progress")) << c.name;
    } else {
      EXPECT_EQ(read_file("hobrun.bat"), batch) << c.name;
      EXPECT_EQ(read_file("S"), interrupted) << c.name;
      EXPECT_FALSE(exists("s")) << c.name;
      // The next run goes on where this one stopped.
      EXPECT_TRUE(exists("hobrun.bat.progress")) << c.name;
    }
  }
}

// The first stop signal decides the exit code, whatever comes after it.
// One that came before the archiver started ends the archiver as soon as it
// starts: HOLD, which waits for a signal, must not run on until the
// watchdog ends the run. The fault shim raises the first signal just
// before the packet is renamed for the archiver, the second while the
// bundle is put back.
TEST_F(PelgrinSignalsTest, TheFirstStopSignalDecidesAndEndsTheArchiverAtOnce) {
  constexpr std::chrono::seconds kWatchdog{120};
  struct Case {
    const char* first;
    const char* second;
    int exit_code;
  } cases[] = {
      {"SIGTERM", "SIGINT", 128 + SIGTERM},
      {"SIGINT", "SIGTERM", 128 + SIGINT},
  };
  const std::string line = "p in/b out/n out/n.MO0 # HOLD";
  for (const Case& c : cases) {
    const std::string row = std::string(c.first) + ", then " + c.second;
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "log", "started", "hobrun.bat.progress"})
      fs::remove(name);
    write_file("in/b.OUT", "second packet");
    write_file("out/n.MO0", kHoldBundle);
    write_file("hobrun.bat", line + "\r\n");
    std::vector<std::string> env = testing_support::fault_shim_env("");
    env.push_back(std::string("FAULT_SHIM_STOP=") + c.first +
                  ":before:rename:in/b.OUT;" + c.second +
                  ":before:rename:out/n.snapshot");
    testing_support::RunResult result = testing_support::run_bounded(
        PELGRIN_PATH, argv_of({"@hobrun.bat", "-nlog"}), kWatchdog, ".", env);
    EXPECT_FALSE(result.timed_out) << row << ": the archiver ran on";
    EXPECT_EQ(result.exit_code, c.exit_code) << row << result.err;
    EXPECT_EQ(read_file("log"),
              "pelgrin: Error packing in/b.PKT to out/n.MO0\r\n")
        << row;
    EXPECT_EQ(read_file("S"), line + " \r\n") << row;
    EXPECT_EQ(read_file("out/n.MO0"), kHoldBundle) << row;
    EXPECT_EQ(read_file("in/b.OUT"), "second packet") << row;
    EXPECT_FALSE(exists("in/b.PKT")) << row;
    expect_no_work_files("out/n", row);
  }
}

// The signals of the mask that the line `label` of /proc/<pid>/status shows
// which a program may use: the C library keeps two signals for itself, and
// posix_spawn always starts a program with those ignored. ~0 when the line
// is missing.
unsigned long long usable_signals_in(const std::string& status_lines,
                                     const std::string& label) {
  std::size_t at = status_lines.find(label);
  if (at == std::string::npos) return ~0ull;
  unsigned long long mask =
      std::stoull(status_lines.substr(at + label.size()), nullptr, 16);
  sigset_t usable;
  sigfillset(&usable);
  unsigned long long usable_mask = 0;
  for (int signal_number = 1; signal_number <= 64; ++signal_number)
    if (sigismember(&usable, signal_number) == 1)
      usable_mask |= 1ull << (signal_number - 1);
  return mask & usable_mask;
}

// A program started by the packer gets the signals as a shell gives them:
// none ignored, though the packer ignores SIGPIPE, and none blocked, though
// whoever started the packer blocked some.
TEST_F(PelgrinSignalsTest, AnArchiverStartsWithDefaultSignals) {
  struct Case {
    const char* name;
    std::vector<int> blocked;  // in the packer, by whoever started it
  } cases[] = {
      {"started plainly", {}},
      {"started with signals blocked", {SIGUSR1, SIGALRM, SIGPIPE}},
  };
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    fs::remove("signals");
    write_file("in/p.OUT", "packet");
    write_file("hobrun.bat", "p in/p out/n out/n.MO0 # SIGNALS\r\n");
    Background run;
    ASSERT_TRUE(run.start(PELGRIN_PATH, argv_of({"@hobrun.bat", "-nlog"}),
                          "stdout", "stderr", c.blocked))
        << c.name;
    EXPECT_EQ(run.wait(), 0) << c.name;
    EXPECT_EQ(read_file("log"), "") << c.name;
    EXPECT_EQ(read_file("out/n.MO0"), "packet") << c.name;
    std::string lines = read_file("signals");
    EXPECT_EQ(usable_signals_in(lines, "SigIgn:"), 0u) << c.name << lines;
    EXPECT_EQ(usable_signals_in(lines, "SigBlk:"), 0u) << c.name << lines;
  }
}

// A move command ended by a stop signal after it had copied the file but
// before it removed the source: the copy is removed, so that the file
// exists once, where the request can find it again.
TEST_F(PelgrinSignalsTest, AnInterruptedMoveRemovesTheCopyItBegan) {
  struct Case {
    const char* name;
    const char* line;
    const char* source;
    const char* target;
    const char* left_file;  // of the request's letter case
  } cases[] = {
      {"move-only request", "p in/r out/n out/n.OUT g", "in/r.OUT", "out/n.OUT",
       "s"},
      {"LOC request", "p in/local out/local.tic TIC # LOC", "in/local.TIC",
       "out/local.tic", "S"},
  };
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "s", "log", "started", "hobrun.bat.progress"})
      fs::remove(name);
    write_file(c.source, "raw packet");
    write_file("hobrun.bat", std::string(c.line) + "\r\n");
    Background run;
    ASSERT_TRUE(run.start(PELGRIN_PATH,
                          argv_of({"@hobrun.bat", "-nlog", "-m",
                                   "fakeprog --copy --hold=started"}),
                          "stdout", "stderr"))
        << c.name;
    ASSERT_TRUE(run.wait_for_file("started")) << c.name;
    ASSERT_EQ(read_file(c.target), "raw packet") << c.name;  // the copy begun
    ASSERT_TRUE(run.signal(SIGTERM)) << c.name;
    EXPECT_EQ(run.wait(), 128 + SIGTERM) << c.name;

    EXPECT_FALSE(exists(c.target)) << c.name;
    EXPECT_EQ(read_file(c.source), "raw packet") << c.name;
    EXPECT_EQ(read_file("log"), std::string("pelgrin: Can't move file ") +
                                    c.source + " to " + c.target + "\r\n")
        << c.name;
    EXPECT_EQ(read_file(c.left_file), std::string(c.line) + " \r\n") << c.name;
    EXPECT_FALSE(exists("E") || exists("e")) << c.name;
    EXPECT_EQ(read_file("hobrun.bat"), std::string(c.line) + "\r\n") << c.name;
    expect_no_work_files("out/n", c.name);
    EXPECT_FALSE(exists("out/n.dlo")) << c.name;
  }
}

// Once the end of a -r run has begun, a stop signal lets it finish: the
// move command that puts the LeftFile in the batch file's place is not
// ended, and the run still tells of the signal.
TEST_F(PelgrinSignalsTest, AStopSignalLetsTheEndOfRunFinish) {
  write_file("out/n.BSY", "");  // n is busy: its request is left for later
  write_file("in/p.OUT", "packet");
  write_file("hobrun.bat", "p in/p out/n out/n.MO0 #\r\n");
  Background run;
  ASSERT_TRUE(run.start(PELGRIN_PATH,
                        argv_of({"@hobrun.bat", "-r", "-nlog", "-m",
                                 "fakeprog --hold=started --move"}),
                        "stdout", "stderr"));
  ASSERT_TRUE(run.wait_for_file("started"));
  ASSERT_TRUE(run.signal(SIGTERM));
  // Let the move command go on; had the signal reached it, it has ended.
  fs::remove("started");
  EXPECT_EQ(run.wait(), 128 + SIGTERM);
  EXPECT_EQ(read_file("log"), "");
  EXPECT_EQ(read_file("hobrun.bat"), "p in/p out/n out/n.MO0 # \r\n");
  EXPECT_FALSE(exists("S"));
  EXPECT_FALSE(exists("hobrun.bat.taken"));
  EXPECT_EQ(read_file("in/p.OUT"), "packet");
}

}  // namespace
