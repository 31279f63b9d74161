#include "packer/busy_flag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/process_identity.h"
#include "tests/packer/busy_flag_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using packer_testing::kUnset;
using testing_support::exists;
using testing_support::read_file;
using testing_support::StdoutCapture;
using testing_support::write_file;
using Names = std::vector<std::string>;

Names listing() { return testing_support::list_dir("."); }

class BusyFlagPosixTest : public packer_testing::BusyFlagTest {
 protected:
  // A line of our form naming `process` and `group` with this run's host
  // and boot, unless given others.
  std::string line_of(pid_t process, pid_t group, std::uint64_t start,
                      const std::string& host = "",
                      const std::string& boot = "") const {
    platform::ProcessIdentity identity = own_;
    identity.process = static_cast<std::uint64_t>(process);
    identity.group = static_cast<std::uint64_t>(group);
    identity.start = start;
    if (!host.empty()) identity.host = host;
    if (!boot.empty()) identity.boot = boot;
    return packer::flag_line(identity);
  }
};

TEST_F(BusyFlagPosixTest, TakesTheFlagUnderBothSpellingsAndGivesItBack) {
  {
    packer::BusyFlag flag;
    platform::Status error = kUnset;
    std::string logged;
    EXPECT_EQ(create(flag, "NODE.BSY", "NODE.XQW", error, logged), 0);
    EXPECT_TRUE(error.ok());
    EXPECT_EQ(logged, "");
    EXPECT_TRUE(flag.held());
    EXPECT_EQ(listing(), (Names{"NODE.BSY", "NODE.bsy"}));
    // Both spellings name this run.
    EXPECT_EQ(read_file("NODE.BSY"), own_line_);
    EXPECT_EQ(read_file("NODE.bsy"), own_line_);
    packer::bsy_remove(flag);
    EXPECT_FALSE(flag.held());
    EXPECT_EQ(listing(), Names{});
  }
  // The owner gives the flag back when it goes out of scope.
  {
    packer::BusyFlag flag;
    platform::Status error;
    std::string logged;
    ASSERT_EQ(create(flag, "n.bsy", "n.xqw", error, logged), 0);
    EXPECT_EQ(listing(), (Names{"n.BSY", "n.bsy"}));
  }
  EXPECT_EQ(listing(), Names{});
}

TEST_F(BusyFlagPosixTest, OutcomeByWhatLiesInTheOutbound) {
  const std::string dead_line = line_of(2147483000, 2147483000, 0);
  struct Case {
    Names before;         // files of other programs, or of a run that stopped
    std::string content;  // of the files before
    const char* busy_path;
    const char* busy_temp_path;
    int result;
    int error;    // 0: held by another program
    Names after;  // while the flag object lives
  } cases[] = {
      // Another program's flag under either spelling keeps it busy; none of
      // ours is left behind.
      {{"node.BSY"}, "", "node.BSY", "node.XQW", -1, 0, {"node.BSY"}},
      {{"node.bsy"}, "", "node.BSY", "node.XQW", -1, 0, {"node.bsy"}},
      {{"node.bsy/"}, "", "node.BSY", "node.XQW", -1, 0, {"node.bsy"}},
      // A temporary file left by a run that stopped half-way becomes the
      // flag, or is removed when the flag is held. The flag then names
      // this run, not the one that left the file.
      {{"n.xqw"}, "", "n.bsy", "n.xqw", 0, 0, {"n.BSY", "n.bsy"}},
      {{"n.xqw"}, dead_line, "n.bsy", "n.xqw", 0, 0, {"n.BSY", "n.bsy"}},
      {{"n.bsy", "n.xqw"}, "", "n.bsy", "n.xqw", -1, 0, {"n.bsy"}},
      {{"n.XQW"}, "", "n.bsy", "n.xqw", 0, 0, {"n.BSY", "n.bsy"}},
      {{"n.XQW"}, dead_line, "n.bsy", "n.xqw", 0, 0, {"n.BSY", "n.bsy"}},
      // No outbound directory: not busy, but no flag can be made.
      {{}, "", "nodir/n.BSY", "nodir/n.XQW", -1, ENOENT, {}},
  };
  for (const Case& c : cases) {
    std::string row = std::string(c.busy_path) + " " + c.busy_temp_path;
    for (const std::string& name : c.before) row += " with " + name;
    if (!c.content.empty()) row += " holding a line";
    for (const std::string& name : c.before) {
      if (name.back() == '/')
        fs::create_directory(name);  // a flag of another kind
      else
        write_file(name, c.content);
    }
    {
      packer::BusyFlag flag;
      platform::Status error = kUnset;
      std::string logged;
      EXPECT_EQ(create(flag, c.busy_path, c.busy_temp_path, error, logged),
                c.result)
          << row;
      EXPECT_EQ(error.code, c.error) << row;
      EXPECT_EQ(error.ok(), c.error == 0) << row;
      EXPECT_EQ(logged, "") << row;
      EXPECT_EQ(flag.held(), c.result == 0) << row;
      EXPECT_EQ(listing(), c.after) << row;
      if (flag.held()) {
        for (const std::string& name : c.after)
          EXPECT_EQ(read_file(name), own_line_) << row << ": " << name;
      }
    }
    for (const std::string& name : listing()) fs::remove_all(name);
  }
}

// The other letter case's name may name the same file as the request's: a
// link the sysop made, or the same name on a file system that ignores case.
// The flag is then taken once, not found held by another program, and its
// giving back leaves the link.
TEST_F(BusyFlagPosixTest, AnOtherCaseNameOfTheSameFileIsOneFlag) {
  struct Case {
    const char* busy_path;
    const char* busy_temp_path;
    const char* link;  // the other case's name, linked to the request's
  } cases[] = {
      {"NODE.BSY", "NODE.XQW", "NODE.bsy"},
      {"node.bsy", "node.xqw", "node.BSY"},
  };
  for (const Case& c : cases) {
    // It dangles until the flag is taken.
    fs::create_symlink(c.busy_path, c.link);
    {
      packer::BusyFlag flag;
      platform::Status error = kUnset;
      std::string logged;
      EXPECT_EQ(create(flag, c.busy_path, c.busy_temp_path, error, logged), 0)
          << c.busy_path;
      EXPECT_TRUE(error.ok()) << c.busy_path;
      EXPECT_EQ(logged, "") << c.busy_path;
      EXPECT_EQ(read_file(c.busy_path), own_line_) << c.busy_path;
      Names expected = {c.busy_path, c.link};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(listing(), expected) << c.busy_path;
    }
    EXPECT_EQ(listing(), Names{c.link}) << c.busy_path;
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.busy_path;
    fs::remove(c.link);
  }
}

// A flag in the way is judged by what it holds: a holder of this computer
// that runs no more, with nothing it started, leaves a stale flag that is
// taken over with a log line; so does a flag older than -b, whatever it
// holds. Anything else keeps the destination busy, as before.
TEST_F(BusyFlagPosixTest, AStaleFlagIsTakenOverAndAHeldOneIsNot) {
  // A program that has ended: its id and group are free.
  testing_support::PeerProcess ended;
  ASSERT_EQ(ended.start(FAKEPROG_PATH, {"fakeprog"}, dir(), "ended.out"), "");
  const pid_t gone = ended.pid();
  int exit_code = -1;
  ASSERT_TRUE(ended.wait(std::chrono::seconds(60), exit_code));
  ASSERT_EQ(exit_code, 0);
  // A program that runs, leading a group of its own, as a run of the
  // packer started by cron does.
  testing_support::PeerProcess running;
  ASSERT_EQ(
      running.start(FAKEPROG_PATH, {"fakeprog", "--hold=" + dir() + "/held"},
                    dir(), "running.out"),
      "");
  while (!exists("held"))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const pid_t alive = running.pid();
  const std::uint64_t alive_start = testing_support::process_start_time(alive);
  ASSERT_NE(alive_start, 0u);
  const std::string gone_text = std::to_string(gone);

  using std::chrono::minutes;
  // Minutes since this computer started: a flag older than that was left
  // by a run the boot ended.
  const minutes uptime(platform::seconds_since_boot() / 60);
  struct Case {
    const char* name;
    const char* flag;  // the flag in the way, under either spelling
    std::string content;
    minutes age;
    std::optional<unsigned> stale_minutes;  // -b
    std::string reason;  // in the log line, when it is taken over
  } cases[] = {
      {"this host, group ended", "NODE.BSY", line_of(gone, gone, 0), minutes(0),
       std::nullopt, "process " + gone_text},
      {"this host, group runs", "NODE.BSY", line_of(alive, alive, alive_start),
       minutes(0), std::nullopt, ""},
      {"this host, another process took the group's id", "NODE.BSY",
       line_of(gone, alive, alive_start + 1), minutes(0), std::nullopt,
       "process " + gone_text},
      {"another host", "NODE.BSY", line_of(gone, gone, 0, "elsewhere"),
       minutes(0), std::nullopt, ""},
      {"another boot", "NODE.BSY",
       line_of(alive, alive, alive_start, "", "00000000"), minutes(0),
       std::nullopt, "process " + std::to_string(alive)},
      {"this very run", "NODE.BSY", own_line_, minutes(0), std::nullopt, ""},
      {"empty", "NODE.BSY", "", minutes(0), std::nullopt, ""},
      {"a process id alone, ended", "NODE.bsy", gone_text + "\n", minutes(0),
       std::nullopt, "process " + gone_text},
      {"a process id alone, runs", "NODE.bsy", std::to_string(alive) + "\n",
       minutes(0), std::nullopt, ""},
      {"a process id cut short", "NODE.bsy", gone_text, minutes(0),
       std::nullopt, ""},
      {"garbage", "NODE.BSY", "busy\n", minutes(0), std::nullopt, ""},
      {"empty, older than -b", "NODE.bsy", "", minutes(10), 5u,
       "older than 5 min"},
      {"running, older than -b", "NODE.BSY", line_of(alive, alive, alive_start),
       minutes(10), 5u, "older than 5 min"},
      {"empty, younger than -b", "NODE.BSY", "", minutes(4), 5u, ""},
      {"empty, of this boot, no -b", "NODE.BSY", "", uptime / 2, std::nullopt,
       ""},
      {"empty, before this boot, no -b", "NODE.BSY", "", uptime + minutes(10),
       std::nullopt, "made before this boot"},
  };
  for (const Case& c : cases) {
    write_file(c.flag, c.content);
    fs::last_write_time(c.flag, fs::file_time_type::clock::now() - c.age);
    {
      packer::BusyFlag flag;
      platform::Status error = kUnset;
      std::string logged;
      int result =
          create(flag, "NODE.BSY", "NODE.XQW", error, logged, c.stale_minutes);
      EXPECT_TRUE(error.ok()) << c.name;
      if (c.reason.empty()) {
        EXPECT_EQ(result, -1) << c.name;
        EXPECT_EQ(logged, "") << c.name;
        Names expected = {c.flag, "ended.out", "held", "running.out"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(), expected) << c.name;
        EXPECT_EQ(read_file(c.flag), c.content) << c.name;
      } else {
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(logged, std::string("pelgrin: Removed stale busy flag ") +
                              c.flag + " (" + c.reason + ")\r\n")
            << c.name;
        EXPECT_EQ(read_file("NODE.BSY"), own_line_) << c.name;
        EXPECT_EQ(read_file("NODE.bsy"), own_line_) << c.name;
      }
    }
    fs::remove(c.flag);
  }
  fs::remove("held");
  EXPECT_TRUE(running.wait(std::chrono::seconds(60), exit_code));
}

}  // namespace
