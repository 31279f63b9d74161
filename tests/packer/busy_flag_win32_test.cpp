#include "packer/busy_flag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <windows.h>

#include "platform/process_identity.h"
#include "tests/packer/busy_flag_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32_start.h"

namespace {

namespace fs = std::filesystem;
using packer_testing::kUnset;
using testing_support::exists;
using testing_support::read_file;
using testing_support::StdoutCapture;
using testing_support::write_file;
using Names = std::vector<std::string>;

Names listing() { return testing_support::list_dir("."); }

// A program started for a row: its process, which the owner ends.
struct Program {
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (info.hProcess == nullptr) return;
    ::TerminateProcess(info.hProcess, 1);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
  }

  // Starts fakeprog with `args`; fails the test when it cannot.
  void start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"fakeprog"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::ChildStart child;
    child.program = FAKEPROG_PATH;
    child.command_line = testing_support::quoted_command_line(argv);
    child.input = testing_support::open_null_input();
    ASSERT_EQ(testing_support::start_child(child, info), 0u);
    ::CloseHandle(child.input);
  }

  // Waits for the program to end and lets go of it, so that its id names
  // no process any more.
  void end() {
    ::WaitForSingleObject(info.hProcess, INFINITE);
    ::CloseHandle(info.hProcess);
    info.hProcess = nullptr;
  }

  std::uint64_t creation_time() const {
    FILETIME creation, exit, kernel, user;
    if (!::GetProcessTimes(info.hProcess, &creation, &exit, &kernel, &user))
      return 0;
    return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) |
           creation.dwLowDateTime;
  }

  PROCESS_INFORMATION info{};
};

class BusyFlagWin32Test : public packer_testing::BusyFlagTest {
 protected:
  // A line of our form naming the process `process` created at `start`,
  // of this computer unless `host` names another.
  std::string line_of(DWORD process, std::uint64_t start,
                      const std::string& host = "") const {
    platform::ProcessIdentity identity = own_;
    identity.process = process;
    identity.group = process;
    identity.start = start;
    if (!host.empty()) identity.host = host;
    return packer::flag_line(identity);
  }
};

// NODE.BSY and node.bsy are one file: the flag is taken once, under the
// request's spelling, and every program that honours either spelling sees
// it.
TEST_F(BusyFlagWin32Test, OneFlagForBothSpellings) {
  {
    packer::BusyFlag flag;
    platform::Status error = kUnset;
    std::string logged;
    EXPECT_EQ(create(flag, "NODE.BSY", "NODE.XQW", error, logged), 0);
    EXPECT_TRUE(error.ok());
    EXPECT_EQ(logged, "");
    EXPECT_TRUE(flag.held());
    EXPECT_EQ(listing(), Names{"NODE.BSY"});
    EXPECT_EQ(read_file("NODE.BSY"), own_line_);

    // A second taker under the other spelling finds the destination busy:
    // the flag names a process that runs.
    packer::BusyFlag other;
    EXPECT_EQ(create(other, "node.bsy", "node.xqw", error, logged), -1);
    EXPECT_TRUE(error.ok());
    EXPECT_EQ(logged, "");
    EXPECT_FALSE(other.held());
    EXPECT_EQ(listing(), Names{"NODE.BSY"});

    packer::bsy_remove(flag);
    EXPECT_FALSE(flag.held());
    EXPECT_EQ(listing(), Names{});
  }
  {
    packer::BusyFlag flag;
    platform::Status error;
    std::string logged;
    ASSERT_EQ(create(flag, "n.bsy", "n.xqw", error, logged), 0);
    EXPECT_EQ(listing(), Names{"n.bsy"});
  }
  EXPECT_EQ(listing(), Names{});
}

TEST_F(BusyFlagWin32Test, OutcomeByWhatLiesInTheOutbound) {
  const std::string dead_line = line_of(4294967290u, 1);
  struct Case {
    Names before;         // files of other programs, or of a run that stopped
    std::string content;  // of the files before
    const char* busy_path;
    const char* busy_temp_path;
    int result;
    int error;    // 0: held by another program
    Names after;  // while the flag object lives
  } cases[] = {
      // Another program's flag under either spelling keeps it busy.
      {{"node.BSY"}, "", "node.BSY", "node.XQW", -1, 0, {"node.BSY"}},
      {{"node.bsy"}, "", "node.BSY", "node.XQW", -1, 0, {"node.bsy"}},
      {{"node.bsy/"}, "", "node.BSY", "node.XQW", -1, 0, {"node.bsy"}},
      // A temporary file left by a run that stopped half-way, in either
      // spelling, becomes the flag, or is removed when the flag is held.
      // The flag then names this run.
      {{"n.xqw"}, "", "n.bsy", "n.xqw", 0, 0, {"n.bsy"}},
      {{"n.XQW"}, "", "n.bsy", "n.xqw", 0, 0, {"n.bsy"}},
      {{"n.XQW"}, dead_line, "n.bsy", "n.xqw", 0, 0, {"n.bsy"}},
      {{"n.bsy", "n.xqw"}, "", "n.bsy", "n.xqw", -1, 0, {"n.bsy"}},
      // No outbound directory: not busy, but no flag can be made.
      {{}, "", "nodir\\n.BSY", "nodir\\n.XQW", -1, ENOENT, {}},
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

// A flag in the way is judged by what it holds: a process of this computer
// that has ended (the programs it started ended with it) leaves a stale
// flag that is taken over with a log line; so does a flag older than -b,
// whatever it holds. Anything else keeps the destination busy.
TEST_F(BusyFlagWin32Test, AStaleFlagIsTakenOverAndAHeldOneIsNot) {
  Program running;
  running.start({"--hold=held"});
  while (!exists("held")) ::Sleep(1);
  const DWORD alive = running.info.dwProcessId;
  const std::uint64_t alive_start = running.creation_time();
  ASSERT_NE(alive_start, 0u);
  // Started last: Windows gives the id of an ended process to the next one
  // started, and no process is started after this one.
  Program ended;
  ended.start({});
  const DWORD gone = ended.info.dwProcessId;
  const std::uint64_t gone_start = ended.creation_time();
  ended.end();
  const std::string gone_text = std::to_string(gone);

  using std::chrono::minutes;
  // Minutes since this computer started: a flag older than that was left
  // by a run the boot ended.
  const minutes uptime(platform::seconds_since_boot() / 60);
  struct Case {
    const char* name;
    std::string content;
    minutes age;
    std::optional<unsigned> stale_minutes;  // -b
    std::string reason;  // in the log line, when it is taken over
  } cases[] = {
      {"this computer, process ended", line_of(gone, gone_start), minutes(0),
       std::nullopt, "process " + gone_text},
      {"this computer, process runs", line_of(alive, alive_start), minutes(0),
       std::nullopt, ""},
      {"this computer, the id names a later process",
       line_of(alive, alive_start - 1), minutes(0), std::nullopt,
       "process " + std::to_string(alive)},
      {"another computer", line_of(gone, gone_start, "ELSEWHERE"), minutes(0),
       std::nullopt, ""},
      {"this very run", own_line_, minutes(0), std::nullopt, ""},
      {"empty", "", minutes(0), std::nullopt, ""},
      {"a process id alone, ended", gone_text + "\r\n", minutes(0),
       std::nullopt, "process " + gone_text},
      {"a process id alone, runs", std::to_string(alive) + "\n", minutes(0),
       std::nullopt, ""},
      {"garbage", "busy\n", minutes(0), std::nullopt, ""},
      {"running, older than -b", line_of(alive, alive_start), minutes(10), 5u,
       "older than 5 min"},
      {"empty, younger than -b", "", minutes(4), 5u, ""},
      {"empty, of this boot, no -b", "", uptime / 2, std::nullopt, ""},
      {"empty, before this boot, no -b", "", uptime + minutes(10), std::nullopt,
       "made before this boot"},
  };
  for (const Case& c : cases) {
    write_file("node.bsy", c.content);
    fs::last_write_time("node.bsy", fs::file_time_type::clock::now() - c.age);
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
        EXPECT_EQ(listing(), (Names{"held", "node.bsy"})) << c.name;
        EXPECT_EQ(read_file("node.bsy"), c.content) << c.name;
      } else {
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(logged, "pelgrin: Removed stale busy flag NODE.BSY (" +
                              c.reason + ")\r\n")
            << c.name;
        EXPECT_EQ(listing(), (Names{"NODE.BSY", "held"})) << c.name;
        EXPECT_EQ(read_file("NODE.BSY"), own_line_) << c.name;
      }
    }
    for (const char* name : {"NODE.BSY", "node.bsy"}) fs::remove(name);
  }
  fs::remove("held");
}

}  // namespace
