// The busy flags of a run that was killed, and of a mailer that was:
// the next run takes them over by itself once nothing of the killed run
// can still write, and not before.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/process_identity.h"
#include "tests/support/files.h"
#include "tests/support/peer_process.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;
using Names = std::vector<std::string>;

// A generous watchdog for a killed run's group to end; never a measure.
constexpr std::chrono::seconds kWatchdog(60);

// Stand-ins for archivers: ZIP appends the file to the bundle; HOLD does so
// and then waits until the file "held" is removed; KILLS does so and then
// kills the packer that started it.
const char kConfig[] =
    "Archiver ZIP\r\nAdd fakeprog --append %a %f\r\nIdent 0,504b\r\nEnd\r\n"
    "Archiver HOLD\r\nAdd fakeprog --append --hold=held %a %f\r\n"
    "Ident 0,fffe\r\nEnd\r\n"
    "Archiver KILLS\r\nAdd fakeprog --append --kill-parent %a %f\r\n"
    "Ident 0,fffd\r\nEnd\r\n";

const char kRequest[] = "p in/b out/n out/n.MO0 #";

class StaleFlagTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::copy_file(FAKEPROG_PATH, "fakeprog");
    fs::create_directory("in");
    fs::create_directory("out");
    write_file("compress.cfg", kConfig);
    write_file("in/a.OUT", "a");
    write_file("in/b.OUT", "b");
    write_file("hobrun.bat", std::string(kRequest) + "\r\n");
  }

  // A run in the test's own process group, as a sysop's next run.
  RunResult pelgrin(std::vector<std::string> args) {
    args.insert(args.begin(), "pelgrin");
    for (const char* name : {"log", "S"}) fs::remove(name);
    return testing_support::run(PELGRIN_PATH, args);
  }

  // Starts a run of in/a with `archiver` in a process group of its own, as
  // cron starts one.
  void start_killed_run(testing_support::PeerProcess& run,
                        const std::string& archiver) {
    write_file("killed.bat", "p in/a out/n out/n.MO0 # " + archiver + "\r\n");
    ASSERT_EQ(run.start(PELGRIN_PATH, {"pelgrin", "@killed.bat"}, dir(),
                        "killed.out"),
              "");
  }

  // Waits until `path` exists; false when the run's group ended first.
  static bool wait_for_file(testing_support::PeerProcess& run,
                            const std::string& path) {
    int exit_code = -1;
    while (!exists(path)) {
      if (run.wait(std::chrono::milliseconds(0), exit_code))
        return exists(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The request waited: the flag stood, and nothing was said.
  void expect_busy(const RunResult& result, const std::string& row) {
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"), "") << row;
    EXPECT_EQ(read_file("S"), std::string(kRequest) + " \r\n") << row;
    EXPECT_EQ(read_file("in/b.OUT"), "b") << row;
  }

  // The request was done: the bundle holds in/b alone, and nothing of the
  // killed run or of this one is left in the outbound.
  void expect_packed(const RunResult& result, const std::string& row) {
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_FALSE(exists("S")) << row;
    EXPECT_EQ(read_file("out/n.MO0"), "b") << row;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << row;
    EXPECT_EQ(testing_support::list_dir("out"), (Names{"n.DLO", "n.MO0"}))
        << row;
    EXPECT_FALSE(exists("in/b.OUT")) << row;
  }

  static std::string removed(const std::string& flag,
                             const std::string& reason) {
    return "pelgrin: Removed stale busy flag " + flag + " (" + reason + ")\r\n";
  }
};

// Killed by its own archiver, which then ends: nothing of the run is left
// running, and the next run takes both spellings of its flag over, undoes
// the killed request and does its own.
TEST_F(StaleFlagTest, AKilledRunsFlagIsTakenOverByTheNextRun) {
  testing_support::PeerProcess killed;
  start_killed_run(killed, "KILLS");
  const std::string process = "process " + std::to_string(killed.pid());
  int exit_code = -1;
  ASSERT_TRUE(killed.wait(kWatchdog, exit_code));
  ASSERT_EQ(exit_code, 128 + SIGKILL);
  ASSERT_TRUE(exists("out/n.BSY"));
  ASSERT_TRUE(exists("out/n.bsy"));
  ASSERT_TRUE(exists("in/a.PKT"));

  RunResult next = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(read_file("log"),
            removed("out/n.BSY", process) + removed("out/n.bsy", process) +
                "pelgrin: Undid an unfinished request for out/n.MO0\r\n");
  expect_packed(next, "after the kill");
  EXPECT_EQ(read_file("in/a.OUT"), "a");
  EXPECT_FALSE(exists("in/a.PKT"));
}

// Killed while its archiver runs on: the archiver may still write the
// bundle, so the flag stands until it has ended too.
TEST_F(StaleFlagTest, TheFlagStandsWhileTheKilledRunsArchiverRuns) {
  testing_support::PeerProcess killed;
  start_killed_run(killed, "HOLD");
  ASSERT_TRUE(wait_for_file(killed, "held")) << read_file("killed.out");
  ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
  const std::string process = "process " + std::to_string(killed.pid());
  int exit_code = -1;
  // The group still runs: its archiver holds on.
  EXPECT_FALSE(killed.wait(std::chrono::milliseconds(0), exit_code));

  expect_busy(pelgrin({"@hobrun.bat", "-nlog"}), "while the archiver runs");
  EXPECT_TRUE(exists("out/n.BSY"));
  EXPECT_TRUE(exists("out/n.bsy"));

  fs::remove("held");
  ASSERT_TRUE(killed.wait(kWatchdog, exit_code));
  RunResult next = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(read_file("log"),
            removed("out/n.BSY", process) + removed("out/n.bsy", process) +
                "pelgrin: Undid an unfinished request for out/n.MO0\r\n");
  expect_packed(next, "after the archiver ended");
  EXPECT_EQ(read_file("in/a.OUT"), "a");
}

// A mailer writes its process id alone into its flag, in lower case: a
// flag of one that runs keeps the destination busy, one whose process has
// ended is taken over. -b makes any flag older than its minutes stale,
// whatever it holds; without it age counts for nothing.
TEST_F(StaleFlagTest, MailerFlagsAndOldFlags) {
  testing_support::PeerProcess ended;
  ASSERT_EQ(ended.start(FAKEPROG_PATH, {"fakeprog"}, dir(), "ended.out"), "");
  const std::string gone = std::to_string(ended.pid());
  int exit_code = -1;
  ASSERT_TRUE(ended.wait(kWatchdog, exit_code));
  const std::string alive = std::to_string(::getpid());

  // Minutes since this computer started: a flag older than that was left
  // by a run the boot ended.
  const std::chrono::minutes uptime(platform::seconds_since_boot() / 60);
  struct Case {
    const char* name;
    const char* flag;
    std::string content;
    std::chrono::minutes age;
    std::vector<std::string> switches;
    std::string log;  // "" when the flag stands
  } cases[] = {
      {"a mailer that runs",
       "out/n.bsy",
       alive + "\n",
       std::chrono::minutes(0),
       {},
       ""},
      {"a mailer that ended",
       "out/n.bsy",
       gone + "\n",
       std::chrono::minutes(0),
       {},
       removed("out/n.bsy", "process " + gone)},
      {"a mailer that runs, older than -b",
       "out/n.bsy",
       alive + "\n",
       std::chrono::minutes(30),
       {"-b20"},
       removed("out/n.bsy", "older than 20 min")},
      {"empty, older than -b",
       "out/n.BSY",
       "",
       std::chrono::minutes(30),
       {"-b", "20"},
       removed("out/n.BSY", "older than 20 min")},
      {"empty, younger than -b",
       "out/n.BSY",
       "",
       std::chrono::minutes(30),
       {"-b60"},
       ""},
      {"empty, of this boot, no -b", "out/n.BSY", "", uptime / 2, {}, ""},
      {"empty, made before this boot (a power cut), no -b",
       "out/n.BSY",
       "",
       uptime + std::chrono::minutes(10),
       {},
       removed("out/n.BSY", "made before this boot")},
      {"another host's",
       "out/n.BSY",
       gone + " elsewhere 0 " + gone + " 0\n",
       std::chrono::minutes(0),
       {},
       ""},
  };
  for (const Case& c : cases) {
    write_file("in/b.OUT", "b");
    for (const char* name : {"out/n.MO0", "out/n.DLO"}) fs::remove(name);
    write_file(c.flag, c.content);
    fs::last_write_time(c.flag, fs::file_time_type::clock::now() - c.age);
    std::vector<std::string> args = {"@hobrun.bat", "-nlog"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult result = pelgrin(args);
    if (c.log.empty()) {
      expect_busy(result, c.name);
      EXPECT_EQ(read_file(c.flag), c.content) << c.name;
      EXPECT_EQ(testing_support::list_dir("out"),
                Names{fs::path(c.flag).filename().string()})
          << c.name;
      fs::remove(c.flag);
    } else {
      EXPECT_EQ(read_file("log"), c.log) << c.name;
      expect_packed(result, c.name);
    }
  }
}

}  // namespace
