// The busy flag of a run that was killed: the programs it started end with
// it, and the next run takes its flag over by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
// Needs windows.h first.
#include <tlhelp32.h>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32_start.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;
using Names = std::vector<std::string>;

// A generous watchdog, never a measure.
constexpr DWORD kWatchdogMs = 60000;

// ZIP appends the file to the bundle; HOLD does so and then waits until the
// file "held" is removed.
const char kConfig[] =
    "Archiver ZIP\r\nAdd fakeprog --append %a %f\r\nIdent 0,504b\r\nEnd\r\n"
    "Archiver HOLD\r\nAdd fakeprog --append --hold=held %a %f\r\n"
    "Ident 0,fffe\r\nEnd\r\n";

// The id of a running program that `parent` started, or 0.
DWORD child_of(DWORD parent) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = ::Process32First(snapshot, &entry); more && found == 0;
       more = ::Process32Next(snapshot, &entry))
    if (entry.th32ParentProcessID == parent) found = entry.th32ProcessID;
  ::CloseHandle(snapshot);
  return found;
}

class StaleFlagWin32Test : public testing_support::TempDirTest {};

// Killed while its archiver runs: the archiver ends with the run, and the
// next run takes the flag over, undoes the killed request and does its own.
TEST_F(StaleFlagWin32Test, AKilledRunsArchiverEndsWithItAndItsFlagIsTakenOver) {
  fs::copy_file(FAKEPROG_PATH, "fakeprog.exe");
  fs::create_directory("in");
  fs::create_directory("out");
  write_file("compress.cfg", kConfig);
  write_file("in/a.OUT", "a");
  write_file("in/b.OUT", "b");
  write_file("killed.bat", "p in/a out/n out/n.MO0 # HOLD\r\n");
  write_file("hobrun.bat", "p in/b out/n out/n.MO0 #\r\n");

  testing_support::ChildStart start;
  start.program = PELGRIN_PATH;
  start.command_line = "pelgrin @killed.bat";
  start.input = testing_support::open_null_input();
  PROCESS_INFORMATION run{};
  ASSERT_EQ(testing_support::start_child(start, run), 0u);
  ::CloseHandle(start.input);
  while (!exists("held") &&
         ::WaitForSingleObject(run.hProcess, 1) == WAIT_TIMEOUT) {
  }
  ASSERT_TRUE(exists("held"));
  HANDLE archiver =
      ::OpenProcess(SYNCHRONIZE, FALSE, child_of(run.dwProcessId));
  ASSERT_NE(archiver, nullptr);

  ASSERT_TRUE(::TerminateProcess(run.hProcess, 1));
  ::WaitForSingleObject(run.hProcess, INFINITE);
  ::CloseHandle(run.hProcess);
  // The archiver did not end by itself: it still held on.
  EXPECT_EQ(::WaitForSingleObject(archiver, kWatchdogMs), WAIT_OBJECT_0);
  ::CloseHandle(archiver);
  EXPECT_TRUE(exists("held"));
  ASSERT_TRUE(exists("out/n.BSY"));

  testing_support::RunResult next =
      testing_support::run(PELGRIN_PATH, {"pelgrin", "@hobrun.bat", "-nlog"});
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(read_file("log"),
            "pelgrin: Removed stale busy flag out/n.BSY (process " +
                std::to_string(run.dwProcessId) +
                ")\r\npelgrin: Undid an unfinished request for out/n.MO0\r\n");
  EXPECT_FALSE(exists("S"));
  EXPECT_EQ(read_file("in/a.OUT"), "a");
  EXPECT_EQ(read_file("out/n.MO0"), "b");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n");
  EXPECT_EQ(testing_support::list_dir("out"), (Names{"n.DLO", "n.MO0"}));
}

}  // namespace
