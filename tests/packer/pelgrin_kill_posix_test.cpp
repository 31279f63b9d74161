// The packer when its archiver or the packer itself is killed part-way:
// real archivers stopped at fixed points of their work, and runs killed
// with their archiver, then undone by the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::inspect;
using pelgrin_testing::Inspection;
using pelgrin_testing::k7z;
using pelgrin_testing::kArj;
using pelgrin_testing::kZip;
using pelgrin_testing::lists;
using pelgrin_testing::RealArchiver;
using pelgrin_testing::zip_names;
using testing_support::exists;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// The example configuration of real archivers, with `killer` at hand to
// stop them part-way.
class PelgrinKillTest : public pelgrin_testing::PelgrinTest {
 protected:
  void SetUp() override {
    PelgrinTest::SetUp();
    fs::copy_file(KILLER_PATH, "killer");
    write_file("compress.cfg", example_config());
  }
  // The example configuration with every archiver started by `killer`,
  // which kills it right after the file operation `kill_after`.
  static std::string killing_config(const std::string& kill_after) {
    std::string config = example_config();
    const std::string add = "\nAdd ";
    const std::string wrapped =
        add + "killer --after=" + kill_after + " --report=killed ";
    for (std::size_t at = config.find(add); at != std::string::npos;
         at = config.find(add, at + wrapped.size()))
      config.replace(at, add.size(), wrapped);
    return config;
  }
};

// A real archiver killed part-way leaves the bundle as the earlier requests
// made it, the packet under its own name and the request in the LeftFile;
// a later run packs it. Each row stops the archiver where the bundle, left
// as it stands, would be gone, or would hold the packet that the LeftFile
// keeps for a later run as well.
TEST_F(PelgrinKillTest, ARealArchiverKilledPartWayLeavesTheBundleAsItWas) {
  struct Case {
    const RealArchiver& archiver;
    bool bundle_before;      // a first request packed a.PKT there
    const char* kill_after;  // the archiver's last file operation
    const char* state;       // what that leaves in out/
    // The start of the name of the temporary file it leaves there, which
    // the undo removes; empty when it leaves none.
    const char* temporary;
  } cases[] = {
      {kZip, true, "unlink:out/n.MO0", "old bundle removed, new one unnamed",
       "out/zi"},
      {kZip, true, "rename:out/n.MO0", "new bundle whole in place", ""},
      {kArj, true, "rename:out/n.MO0", "old bundle renamed to ARJTEMP",
       "out/ARJTEMP.$00"},
      {kArj, true, "unlink:out/n.MO0", "old bundle removed, new one unnamed",
       "out/ARJTEMP.$00"},
      {k7z, true, "unlink:out/n.MO0", "old bundle removed, new one unnamed",
       "out/n.MO0.tmp"},
      {k7z, true, "rename:out/n.MO0", "new bundle whole in place", ""},
      {kZip, false, "rename:out/n.MO0", "new bundle whole in place", ""},
      {kArj, false, "rename:out/n.MO0", "new bundle whole in place", ""},
      {k7z, false, "open:out/n.MO0", "new bundle just created", ""},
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
    std::string log = read_file("log");
    const std::string removed =
        std::string("pelgrin: Removed the archiver's temporary file ") +
        c.temporary;
    if (*c.temporary != '\0') {
      EXPECT_EQ(log.rfind(removed, 0), 0u) << row << log;
      log.erase(0, log.find('\n') + 1);
    }
    EXPECT_EQ(log, "pelgrin: Error packing in/b.PKT to out/n.MO0\r\n") << row;
    EXPECT_EQ(read_file("S"), line + " \r\n") << row;
    EXPECT_EQ(read_file("in/b.OUT"), "second packet") << row;
    EXPECT_FALSE(exists("in/b.PKT")) << row;
    expect_no_work_files("out/n", row);
    const std::vector<std::string> kept_files =
        c.bundle_before ? std::vector<std::string>{"n.DLO", "n.MO0"}
                        : std::vector<std::string>{};
    EXPECT_EQ(list_dir("out"), kept_files) << row;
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
// record, the snapshot and its busy flag. Once the flag is gone, the next
// run for the destination puts the bundle back before it packs, and the
// killed request's packet can be packed again.
TEST_F(PelgrinKillTest, TheNextRunUndoesARunKilledWithItsArchiver) {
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

    // The killed run shares the process group of the test, which runs on,
    // so its flag is not found stale here (stale_flag_posix_test.cpp shows
    // the takeover): the flag is cleared by hand. The next run undoes, then
    // packs.
    fs::remove("out/n.BSY");
    fs::remove("out/n.bsy");
    write_file("hobrun.bat", "p in/c out/n out/n.MO0 #\r\n");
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
TEST_F(PelgrinKillTest, ABundleHoldingTheOnlyCopyOfThePacketIsKept) {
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
    // A run killed leaves its flag; it shares the process group of the
    // test, which runs on, so the flag is cleared by hand.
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

// The same into a new bundle, the run killed with its archiver before it
// listed the bundle: the next run over the batch file keeps the bundle and
// lists it, or the packet's only copy would never be sent.
TEST_F(PelgrinKillTest, ANewBundleHoldingTheOnlyCopyIsListed) {
  write_file("in/b.OUT", "second packet");
  write_file("move.cfg",
             "Archiver ZIP\r\nIdent 0,504b0304\r\n"
             "Add killer --after=unlink:in/b.PKT --report=killed --kill-parent"
             " zip -j -q -m %a %f\r\nEnd\r\n");
  write_file("hobrun.bat", "p in/b out/n out/n.MO0 #\r\n");
  EXPECT_EQ(pelgrin({"@hobrun.bat", "-nlog", "-cmove.cfg"}).exit_code,
            128 + SIGKILL);
  ASSERT_EQ(read_file("killed"), "unlink in/b.PKT\n");
  // The killed run shares the test's process group: its flag is cleared
  // by hand.
  fs::remove("out/n.BSY");
  fs::remove("out/n.bsy");

  EXPECT_EQ(pelgrin({"@hobrun.bat", "-nlog", "-r"}).exit_code, 0);
  EXPECT_EQ(read_file("log"),
            "pelgrin: Kept out/n.MO0: the archiver took in/b.PKT into it\r\n"
            "pelgrin: Undid an unfinished request for out/n.MO0\r\n");
  EXPECT_EQ(zip_names("out/n.MO0"), "b.PKT\n");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n");
  EXPECT_TRUE(fs::is_empty("in"));
  EXPECT_FALSE(exists("hobrun.bat"));
  expect_no_work_files("out/n", "");
}

// pelgrin itself killed at a step of a pack's undo, as the OOM killer may
// kill it: while it copies the bundle to the snapshot, and, once the pack
// has ended well, between forgetting the snapshot, the record and the
// packet's temporary name. The next cron run takes over the killed run's
// flags, as stale, and goes on with the request it was doing: the packet
// ends in the bundle as it was, listed, and nothing of the undo stays. The
// watchdog keeps a run that hangs from stopping the suite.
TEST_F(PelgrinKillTest, APelgrinKilledAtAStepOfItsUndoLeavesNothingBehind) {
  constexpr std::chrono::seconds kWatchdog{120};
  const char kUndid[] =
      "pelgrin: Undid an unfinished request for out/n.MO0\r\n";
  struct Case {
    const char* stop;  // where the fault shim kills pelgrin
    bool bundle_before;
    const char* log;  // of the next run, but for the flags it takes over
  } cases[] = {
      {"before:copy:out/n.snapshot", true, ""},
      {"after:unlink:out/n.snapshot", true, kUndid},
      {"after:unlink:out/n.undo", true, ""},
      {"after:unlink:out/n.undo", false, ""},
      {"after:unlink:in/b.PKT", true, ""},
  };
  const std::vector<std::string> run = {"pelgrin", "@hobrun.bat", "-r",
                                        "-nlog"};
  for (const Case& c : cases) {
    const std::string row =
        std::string(c.stop) + (c.bundle_before ? ", existing bundle" : "");
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "E", "log"}) fs::remove(name);
    std::string packed = "b.PKT\n";
    if (c.bundle_before) {
      write_file("in/a.OUT", "first packet");
      write_file("hobrun.bat", "p in/a out/n out/n.MO0 #\r\n");
      ASSERT_EQ(pelgrin({"@hobrun.bat", "-nlog"}).exit_code, 0) << row;
      packed = "a.PKT\n" + packed;
    }
    write_file("in/b.OUT", "second packet");
    write_file("hobrun.bat", "p in/b out/n out/n.MO0 #\r\n");
    std::vector<std::string> env = testing_support::fault_shim_env("");
    env.push_back(std::string("FAULT_SHIM_STOP=SIGKILL:") + c.stop);
    RunResult killed =
        testing_support::run_bounded(PELGRIN_PATH, run, kWatchdog, ".", env);
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << row << killed.err;
    fs::remove("log");

    RunResult next = testing_support::run_bounded(PELGRIN_PATH, run, kWatchdog);
    EXPECT_EQ(next.exit_code, 0) << row;
    // The flags of the killed run are taken over with a line each.
    std::string log = read_file("log");
    const std::string stale = "pelgrin: Removed stale busy flag out/n.";
    for (std::size_t at; (at = log.find(stale)) != std::string::npos;)
      log.erase(at, log.find('\n', at) + 1 - at);
    EXPECT_EQ(log, c.log) << row;
    EXPECT_EQ(zip_names("out/n.MO0"), packed) << row;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << row;
    EXPECT_TRUE(fs::is_empty("in")) << row;
    EXPECT_EQ(list_dir("out"), (std::vector<std::string>{"n.DLO", "n.MO0"}))
        << row;
    for (const char* name :
         {"S", "E", "hobrun.bat", "hobrun.bat.progress", "hobrun.bat.taken"})
      EXPECT_FALSE(exists(name)) << row << ": " << name;
  }
}

}  // namespace
