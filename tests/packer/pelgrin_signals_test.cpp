// The packer under faults, as the built program meets them: real archivers
// killed part-way, a run killed with its archiver, stop signals while a
// program runs, and a standard output that nobody reads.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/background.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Background;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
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

class PelgrinSignalsTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::copy_file(FAKEPROG_PATH, "fakeprog");
    fs::copy_file(KILLER_PATH, "killer");
    fs::create_directories("in");
    fs::create_directories("out");
    examples_ = read_file(EXAMPLES_DIR "/compress.cfg");
    ASSERT_NE(examples_.find("Archiver ZIP"), std::string::npos);
    write_file("compress.cfg", examples_ + kStandIns);
  }

  RunResult pelgrin(const std::vector<std::string>& args) {
    return testing_support::run(PELGRIN_PATH, argv_of(args));
  }

  static std::vector<std::string> argv_of(
      const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pelgrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // The example configuration with every archiver started by `killer`,
  // which kills it right after the file operation `kill_after`.
  std::string killing_config(const std::string& kill_after) const {
    std::string config = examples_;
    const std::string add = "\nAdd ";
    const std::string wrapped =
        add + "killer --after=" + kill_after + " --report=killed ";
    for (std::size_t at = config.find(add); at != std::string::npos;
         at = config.find(add, at + wrapped.size()))
      config.replace(at, add.size(), wrapped);
    return config;
  }

  // The files the packer keeps beside a destination while it works on it:
  // none may stay once a run has ended.
  static void expect_no_work_files(const std::string& destination,
                                   const std::string& row) {
    for (const char* extension : {".snapshot", ".undo", ".BSY", ".bsy"})
      EXPECT_FALSE(exists(destination + extension)) << row << ": " << extension;
  }

  static void remove_all_in(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directory(dir);
  }

  std::string examples_;
};

// How the example configuration's archivers check and list out/n.MO0.
struct RealArchiver {
  const char* name;
  std::vector<std::string> test;  // exit code 0 when the bundle is sound
  std::vector<std::string> list;  // prints the stored names
  const char* first;              // the first packet as listed
  const char* second;             // the second packet as listed
};

const RealArchiver kZip = {"ZIP", {"unzip", "-tq", "out/n.MO0"},
                           {"unzip", "-Z1", "out/n.MO0"}, "a.PKT", "b.PKT"};
const RealArchiver kArj = {"ARJ", {"arj", "t", "out/n.MO0"},
                           {"arj", "l", "out/n.MO0"}, "a.PKT", "b.PKT"};
const RealArchiver k7z = {"7Z", {"7z", "t", "out/n.MO0"},
                          {"7z", "l", "-ba", "-slt", "out/n.MO0"},
                          "Path = in/a.PKT", "Path = in/b.PKT"};

// What the archiver's own check and listing say of out/n.MO0.
struct Inspection {
  int test_exit_code;
  std::string listing;
};

Inspection inspect(const RealArchiver& archiver) {
  const std::string program = std::string("/usr/bin/") + archiver.test[0];
  return {testing_support::run(program, archiver.test).exit_code,
          testing_support::run(program, archiver.list).out};
}

// The names stored in a zip bundle, one a line.
std::string zip_names(const std::string& bundle) {
  return testing_support::run("/usr/bin/unzip", {"unzip", "-Z1", bundle}).out;
}

bool lists(const Inspection& inspection, const char* name) {
  return inspection.listing.find(name) != std::string::npos;
}

// A real archiver killed part-way leaves the bundle as the earlier requests
// made it, the packet under its own name and the request in the LeftFile;
// a later run packs it. Each row stops the archiver where the bundle, left
// as it stands, would be gone, or would hold the packet that the LeftFile
// keeps for a later run as well.
TEST_F(PelgrinSignalsTest, ARealArchiverKilledPartWayLeavesTheBundleAsItWas) {
  struct Case {
    const RealArchiver& archiver;
    bool bundle_before;      // a first request packed a.PKT there
    const char* kill_after;  // the archiver's last file operation
    const char* state;       // what that leaves in out/
  } cases[] = {
      {kZip, true, "unlink:out/n.MO0", "old bundle removed, new one unnamed"},
      {kZip, true, "rename:out/n.MO0", "new bundle whole in place"},
      {kArj, true, "rename:out/n.MO0", "old bundle renamed to ARJTEMP"},
      {kArj, true, "unlink:out/n.MO0", "old bundle removed, new one unnamed"},
      {k7z, true, "unlink:out/n.MO0", "old bundle removed, new one unnamed"},
      {k7z, true, "rename:out/n.MO0", "new bundle whole in place"},
      {kZip, false, "rename:out/n.MO0", "new bundle whole in place"},
      {kArj, false, "rename:out/n.MO0", "new bundle whole in place"},
      {k7z, false, "open:out/n.MO0", "new bundle just created"},
  };
  for (const Case& c : cases) {
    const std::string row = std::string(c.archiver.name) + " killed after " +
                            c.kill_after + ": " + c.state;
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "log", "killed"}) fs::remove(name);
    write_file("in/b.OUT", "second packet");
    write_file("kill.cfg", killing_config(c.kill_after));

    std::string before;
    if (c.bundle_before) {
      write_file("in/a.OUT", "first packet");
      write_file("hobrun.bat", std::string("p in/a out/n out/n.MO0 # ") +
                                   c.archiver.name + "\r\n");
      RunResult first = pelgrin({"@hobrun.bat", "-nlog"});
      ASSERT_EQ(first.exit_code, 0) << row;
      ASSERT_EQ(read_file("log"), "") << row;
      before = read_file("out/n.MO0");
      ASSERT_FALSE(before.empty()) << row;
    }

    const std::string line =
        std::string("p in/b out/n out/n.MO0 # ") + c.archiver.name;
    write_file("hobrun.bat", line + "\r\n");
    RunResult killed = pelgrin({"@hobrun.bat", "-nlog", "-ckill.cfg"});
    EXPECT_EQ(killed.exit_code, 0) << row;
    // Only a row whose archiver reached its point says anything.
    std::string point = c.kill_after;
    point[point.find(':')] = ' ';
    ASSERT_EQ(read_file("killed"), point + "\n") << row;
    EXPECT_EQ(read_file("log"),
              "pelgrin: Error packing in/b.PKT to out/n.MO0\r\n")
        << row;
    EXPECT_EQ(read_file("S"), line + " \r\n") << row;
    EXPECT_EQ(read_file("in/b.OUT"), "second packet") << row;
    EXPECT_FALSE(exists("in/b.PKT")) << row;
    expect_no_work_files("out/n", row);
    if (c.bundle_before) {
      EXPECT_EQ(read_file("out/n.MO0"), before) << row;
      Inspection kept = inspect(c.archiver);
      EXPECT_EQ(kept.test_exit_code, 0) << row;
      EXPECT_TRUE(lists(kept, c.archiver.first)) << row << kept.listing;
      EXPECT_FALSE(lists(kept, c.archiver.second)) << row << kept.listing;
      EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << row;
    } else {
      EXPECT_FALSE(exists("out/n.MO0")) << row;
      EXPECT_FALSE(exists("out/n.DLO")) << row;
    }

    // The same request, the archiver left alone: whatever the killed one
    // left behind in out/ does not keep it from packing.
    fs::remove("S");
    fs::remove("log");
    RunResult again = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(again.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"), "") << row;
    EXPECT_FALSE(exists("S")) << row;
    Inspection packed = inspect(c.archiver);
    EXPECT_EQ(packed.test_exit_code, 0) << row;
    EXPECT_EQ(lists(packed, c.archiver.first), c.bundle_before)
        << row << packed.listing;
    EXPECT_TRUE(lists(packed, c.archiver.second)) << row << packed.listing;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << row;
    EXPECT_TRUE(fs::is_empty("in")) << row;
    expect_no_work_files("out/n", row);
  }
}

// A run killed while its archiver had damaged the bundle leaves the undo
// record, the snapshot and its busy flag. Once the stale flag is cleared,
// the next run for the destination puts the bundle back before it packs,
// and the killed request's packet can be packed again.
TEST_F(PelgrinSignalsTest, TheNextRunUndoesARunKilledWithItsArchiver) {
  struct Case {
    bool bundle_before;
    const char* damage;  // what the archiver did before the run was killed
  } cases[] = {{true, "truncate"}, {false, "replace"}};
  for (const Case& c : cases) {
    const std::string row = std::string(c.bundle_before ? "existing" : "new") +
                            " bundle, " + c.damage + "d";
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "log"}) fs::remove(name);
    write_file("in/b.OUT", "second packet");
    write_file("in/c.OUT", "third packet");
    write_file("crash.cfg",
               std::string("Archiver ZIP\r\nIdent 0,504b0304\r\n") +
                   "Add fakeprog --damage=" + c.damage +
                   " --kill-parent %a %f\r\nEnd\r\n");
    std::string before;
    if (c.bundle_before) {
      write_file("in/a.OUT", "first packet");
      write_file("hobrun.bat", "p in/a out/n out/n.MO0 #\r\n");
      ASSERT_EQ(pelgrin({"@hobrun.bat", "-nlog"}).exit_code, 0) << row;
      before = read_file("out/n.MO0");
    }

    write_file("hobrun.bat", "p in/b out/n out/n.MO0 #\r\n");
    RunResult crashed = pelgrin({"@hobrun.bat", "-nlog", "-ccrash.cfg"});
    ASSERT_EQ(crashed.exit_code, 128 + SIGKILL) << row;
    // What the killed run left: the flag it held and its unfinished work.
    ASSERT_TRUE(exists("out/n.BSY")) << row;
    ASSERT_TRUE(exists("out/n.undo")) << row;
    ASSERT_TRUE(exists("in/b.PKT")) << row;
    ASSERT_NE(read_file("out/n.MO0"), before) << row;
    EXPECT_EQ(exists("out/n.snapshot"), c.bundle_before) << row;

    // While the flag stands nobody may touch the destination.
    write_file("hobrun.bat", "p in/c out/n out/n.MO0 #\r\n");
    RunResult blocked = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(blocked.exit_code, 0) << row;
    EXPECT_EQ(read_file("S"), "p in/c out/n out/n.MO0 # \r\n") << row;
    EXPECT_TRUE(exists("out/n.undo")) << row;
    EXPECT_TRUE(exists("in/b.PKT")) << row;

    // The sysop clears the stale flag; the next run undoes, then packs.
    fs::remove("out/n.BSY");
    fs::remove("out/n.bsy");
    fs::remove("S");
    RunResult recovered = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(recovered.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"),
              "pelgrin: Undid an unfinished request for out/n.MO0\r\n")
        << row;
    EXPECT_EQ(read_file("in/b.OUT"), "second packet") << row;
    EXPECT_FALSE(exists("in/b.PKT")) << row;
    EXPECT_FALSE(exists("S")) << row;
    expect_no_work_files("out/n", row);
    Inspection restored = inspect(kZip);
    EXPECT_EQ(restored.test_exit_code, 0) << row;
    EXPECT_EQ(restored.listing,
              std::string(c.bundle_before ? "a.PKT\n" : "") + "c.PKT\n")
        << row;

    write_file("hobrun.bat", "p in/b out/n out/n.MO0 #\r\n");
    EXPECT_EQ(pelgrin({"@hobrun.bat", "-nlog"}).exit_code, 0) << row;
    EXPECT_EQ(zip_names("out/n.MO0"),
              std::string(c.bundle_before ? "a.PKT\n" : "") + "c.PKT\nb.PKT\n")
        << row;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << row;
    EXPECT_TRUE(fs::is_empty("in")) << row;
  }
}

// An archiver that moves the packet into the bundle (zip -m) removes it
// once the bundle holds it. Stopped after that, by its own death or the
// run's, it leaves the bundle as the packet's only copy: that bundle is
// kept, not put back as it was.
TEST_F(PelgrinSignalsTest, ABundleHoldingTheOnlyCopyOfThePacketIsKept) {
  struct Case {
    const char* name;
    const char* killer_switches;
    int exit_code;     // of the run whose archiver is killed
    const char* log;   // of that run and the next one for the destination
    const char* left;  // the LeftFile's text afterwards
  } cases[] = {
      {"archiver killed", "", 0,
       "pelgrin: Kept out/n.MO0: the archiver took in/b.PKT into it\r\n"
       "pelgrin: Error packing in/b.PKT to out/n.MO0\r\n",
       "p in/b out/n out/n.MO0 # \r\n"},
      {"run killed with its archiver", " --kill-parent", 128 + SIGKILL,
       "pelgrin: Kept out/n.MO0: the archiver took in/b.PKT into it\r\n"
       "pelgrin: Undid an unfinished request for out/n.MO0\r\n",
       ""},
  };
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "log", "killed"}) fs::remove(name);
    write_file("in/a.OUT", "first packet");
    write_file("in/b.OUT", "second packet");
    write_file("in/c.OUT", "third packet");
    write_file("hobrun.bat", "p in/a out/n out/n.MO0 #\r\n");
    ASSERT_EQ(pelgrin({"@hobrun.bat", "-nlog"}).exit_code, 0) << c.name;

    write_file("move.cfg", std::string("Archiver ZIP\r\nIdent 0,504b0304\r\n"
                                       "Add killer --after=unlink:in/b.PKT"
                                       " --report=killed") +
                               c.killer_switches +
                               " zip -j -q -m %a %f\r\nEnd\r\n");
    write_file("hobrun.bat", "p in/b out/n out/n.MO0 #\r\n");
    EXPECT_EQ(pelgrin({"@hobrun.bat", "-nlog", "-cmove.cfg"}).exit_code,
              c.exit_code)
        << c.name;
    ASSERT_EQ(read_file("killed"), "unlink in/b.PKT\n") << c.name;
    // A run killed leaves its flag, which the sysop clears.
    fs::remove("out/n.BSY");
    fs::remove("out/n.bsy");

    write_file("hobrun.bat", "p in/c out/n out/n.MO0 #\r\n");
    EXPECT_EQ(pelgrin({"@hobrun.bat", "-nlog"}).exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), c.log) << c.name;
    EXPECT_EQ(read_file("S"), c.left) << c.name;
    EXPECT_EQ(zip_names("out/n.MO0"), "a.PKT\nb.PKT\nc.PKT\n") << c.name;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << c.name;
    EXPECT_TRUE(fs::is_empty("in")) << c.name;
    expect_no_work_files("out/n", c.name);
  }
}

// A standard output whose reader has gone is a failed write, not the end of
// the run: every request is done and the end of run happens as usual.
TEST_F(PelgrinSignalsTest, AClosedStandardOutputDoesNotEndTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const char* log;  // the log file's text, or nullptr when there is none
  } cases[] = {
      {"log in a file", {"-nlog"},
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
      {"SIGTERM with -r", SIGTERM, true},  {"SIGTERM", SIGTERM, false},
      {"SIGINT with -r", SIGINT, true},    {"SIGINT", SIGINT, false},
      {"SIGHUP with -r", SIGHUP, true},    {"SIGHUP", SIGHUP, false},
  };
  const std::string batch =
      "p in/a out/m out/m.MO0 #\r\n"
      "p in/b out/n out/n.MO0 # HOLD\r\n"
      "p in/c out/m out/m.MO0 #\r\n"
      "call p in/d out/k out/k.mo0 d\r\n";
  const std::string interrupted = "p in/b out/n out/n.MO0 # HOLD \r\n";
  const std::string not_started =
      "p in/c out/m out/m.MO0 # \r\n"
      "p in/d out/k out/k.mo0 d \r\n";
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "s", "log", "started"}) fs::remove(name);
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
    EXPECT_FALSE(exists("s")) << c.name;
    if (c.rename_left) {
      EXPECT_EQ(read_file("hobrun.bat"), interrupted + not_started) << c.name;
      EXPECT_FALSE(exists("S")) << c.name;
      EXPECT_FALSE(exists("hobrun.bat.taken")) << c.name;
    } else {
      EXPECT_EQ(read_file("hobrun.bat"), batch) << c.name;
      EXPECT_EQ(read_file("S"), interrupted) << c.name;
    }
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
      {"move-only request", "p in/r out/n out/n.OUT g", "in/r.OUT",
       "out/n.OUT", "s"},
      {"LOC request", "p in/local out/local.tic TIC # LOC", "in/local.TIC",
       "out/local.tic", "S"},
  };
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "s", "log", "started"}) fs::remove(name);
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
