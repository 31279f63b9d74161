/*
 * Runs the file_calls helper under the shim with chosen variables and checks its exit code, its
 * standard output and the bytes left in named files. Each table row runs in its own relative
 * directory named case0, case1 and so on. check lays out the row's given files and builds its
 * environment, then expect_run runs the program and compares the results. Case rows set only fail
 * rules, with or without the preload. PointCase rows add the listing, stop, report, tosser, scope
 * and sync variables. The rows expect one failed() line for each refused call and exit code 4
 * whenever any call failed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;

class FaultShimTest : public testing_support::TempDirTest {};

// This is an expected state after the run, or a file written before it in PointCase::given.
struct FileState {
  const char* path;
  const char* bytes;  // nullptr: the file must not exist
};

// Whether the program gets the shim, or only FAULT_SHIM in its environment.
enum class Load { Shim, RulesOnly };

// This is one fail-rule row: `rules` goes into FAULT_SHIM, and `calls` are file_calls' arguments
// in order.
struct Case {
  const char* label;
  Load load;
  const char* rules;
  std::vector<std::string> calls;
  int exit_code;
  std::string out;
  std::vector<FileState> files;
};

// One line of file_calls' report of a failed call.
std::string failed(const char* call, const char* file, int error) {
  // For example, failed("write", "a.txt", ENOSPC) is "write a.txt " followed by ENOSPC's number.
  // The errno is printed as a number, so rows compare platform values, not names.
  return std::string(call) + " " + file + " " + std::to_string(error) + "\n";
}

// The shim's variables besides the preload and FAULT_SHIM, the files the
// case lays out first (a tosser's), and what file_calls must do.
struct PointCase {
  const char* label;
  std::vector<FileState> given;
  std::vector<std::string> env;
  std::vector<std::string> calls;
  int exit_code;
  std::string out;
  std::vector<FileState> files;
};

// Runs file_calls in `dir`, which the case has to itself so that files of
// one case cannot answer for another, in a process group of its own: a
// case may stop the whole group.
void expect_run(const char* label, const std::vector<std::string>& env,
                const std::vector<std::string>& calls, int exit_code,
                const std::string& out, const std::vector<FileState>& files,
                const std::string& dir) {
  std::vector<std::string> argv = {"file_calls"};
  argv.insert(argv.end(), calls.begin(), calls.end());
  // file_calls' own name is argv[0], followed by the row's calls. The run has a 60-second bound,
  // so a stopped (SIGSTOP) program cannot hang the suite.
  testing_support::RunResult result = testing_support::run_bounded(
      FILE_CALLS_PATH, argv, std::chrono::seconds(60), dir, env);
  // stderr is shown only on a mismatch, where the shim's die() messages would appear.
  EXPECT_EQ(result.exit_code, exit_code) << label << "\n" << result.err;
  EXPECT_EQ(result.out, out) << label;
  for (const FileState& f : files) {
    std::string path = dir + "/" + f.path;
    // A null `bytes` means the file must be absent, which is distinct from "" (present and empty).
    if (f.bytes == nullptr)
      EXPECT_FALSE(exists(path)) << label << ": " << f.path;
    else
      EXPECT_EQ(read_file(path), f.bytes) << label << ": " << f.path;
  }
}

void check(const Case& c, const std::string& dir) {
  std::filesystem::create_directory(dir);
  // RulesOnly sets FAULT_SHIM without the preload, to show that the variable alone does nothing.
  std::vector<std::string> env =
      c.load == Load::Shim
          ? testing_support::fault_shim_env(c.rules)
          : std::vector<std::string>{std::string("FAULT_SHIM=") + c.rules};
  expect_run(c.label, env, c.calls, c.exit_code, c.out, c.files, dir);
}

void check(const PointCase& c, const std::string& dir) {
  std::filesystem::create_directory(dir);
  // Given files, such as the tosser's source, exist before the program starts.
  for (const FileState& f : c.given)
    testing_support::write_file(dir + "/" + f.path, f.bytes);
  std::vector<std::string> env = testing_support::fault_shim_env("");
  // The row's variables follow the preload's, so each row chooses its own listing, stop, tosser or
  // scope.
  env.insert(env.end(), c.env.begin(), c.env.end());
  expect_run(c.label, env, c.calls, c.exit_code, c.out, c.files, dir);
}

// Rows share one test but not one directory, so files left by one row cannot satisfy another.
void check_all(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    check(cases[i], "case" + std::to_string(i));
}

void check_points(const std::vector<PointCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    check(cases[i], "case" + std::to_string(i));
}
// With write:EDQUOT:a.txt:2, the writes of 1 and 2 pass and 3 fails. The rule's count goes on
// across the second open, so 4 fails too and a.txt ends as "12". With :1 on stdio, "1" lands and
// "2" is refused, then fflush and fclose repeat ENOSPC. ./a.txt never matches a rule on a.txt.
TEST_F(FaultShimTest, WriteRulesFailTheNamedFileOnly) {
  check_all({
      {"descriptor write",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--write=a.txt:one", "--write=b.txt:two"},
       4,
       failed("write", "a.txt", ENOSPC),
       {{"a.txt", ""}, {"b.txt", "two"}}},
      {"stdio write fails its flush and close too",
       Load::Shim,
       "write:EIO:a.txt",
       {"--fwrite=a.txt:one", "--fwrite=b.txt:two"},
       4,
       failed("fwrite", "a.txt", EIO) + failed("fflush", "a.txt", EIO) +
           failed("fclose", "a.txt", EIO),
       {{"a.txt", ""}, {"b.txt", "two"}}},
      {"N descriptor writes through, counted across opens",
       Load::Shim,
       "write:EDQUOT:a.txt:2",
       {"--write=a.txt:1,2,3", "--write=a.txt:4"},
       4,
       failed("write", "a.txt", EDQUOT) + failed("write", "a.txt", EDQUOT),
       {{"a.txt", "12"}}},
      {"N stdio writes through, and they land",
       Load::Shim,
       "write:ENOSPC:a.txt:1",
       {"--fwrite=a.txt:1,2"},
       4,
       failed("fwrite", "a.txt", ENOSPC) + failed("fflush", "a.txt", ENOSPC) +
           failed("fclose", "a.txt", ENOSPC),
       {{"a.txt", "1"}}},
      {"flush and close pass while no write was refused",
       Load::Shim,
       "write:ENOSPC:a.txt:2",
       {"--fwrite=a.txt:1,2"},
       0,
       "",
       {{"a.txt", "12"}}},
      {"a path spelled differently is another path",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--write=./a.txt:x", "--fwrite=./a.txt:y"},
       0,
       "",
       {{"a.txt", "xy"}}},
      {"the rules alone, without the preload, do nothing",
       Load::RulesOnly,
       "write:ENOSPC:a.txt",
       {"--write=a.txt:x", "--fwrite=a.txt:y"},
       0,
       "",
       {{"a.txt", "xy"}}},
  });
}

// open:ENOENT:a.txt:1 lets the descriptor open through and refuses the fopen, so only "x" lands.
// In "close after N", the descriptor close is the one let through and fclose fails, yet its bytes
// are still written, giving "xy". The next calls go on after a refused close, as b.txt being
// written shows.
TEST_F(FaultShimTest, OpenAndCloseRulesAct) {
  check_all({
      {"open",
       Load::Shim,
       "open:EACCES:a.txt",
       {"--write=a.txt:x", "--fwrite=a.txt:y", "--write=b.txt:z"},
       4,
       failed("open", "a.txt", EACCES) + failed("fopen", "a.txt", EACCES),
       {{"a.txt", nullptr}, {"b.txt", "z"}}},
      {"open after N",
       Load::Shim,
       "open:ENOENT:a.txt:1",
       {"--write=a.txt:x", "--fwrite=a.txt:y"},
       4,
       failed("fopen", "a.txt", ENOENT),
       {{"a.txt", "x"}}},
      {"descriptor close, still closed",
       Load::Shim,
       "close:EIO:a.txt",
       {"--write=a.txt:x", "--write=b.txt:y"},
       4,
       failed("close", "a.txt", EIO),
       {{"a.txt", "x"}, {"b.txt", "y"}}},
      {"stdio close",
       Load::Shim,
       "close:EROFS:a.txt",
       {"--fwrite=a.txt:x", "--fwrite=b.txt:y"},
       4,
       failed("fclose", "a.txt", EROFS),
       {{"a.txt", "x"}, {"b.txt", "y"}}},
      {"close after N",
       Load::Shim,
       "close:EIO:a.txt:1",
       {"--write=a.txt:x", "--fwrite=a.txt:y"},
       4,
       failed("fclose", "a.txt", EIO),
       {{"a.txt", "xy"}}},
      {"several rules",
       Load::Shim,
       "open:EPERM:a.txt;write:ENOSPC:b.txt",
       {"--write=a.txt:x", "--write=b.txt:y", "--write=c.txt:z"},
       4,
       failed("open", "a.txt", EPERM) + failed("write", "b.txt", ENOSPC),
       {{"a.txt", nullptr}, {"b.txt", ""}, {"c.txt", "z"}}},
  });
}

TEST_F(FaultShimTest, RenameAndUnlinkRulesAct) {
  check_all({
      {"rename from the path",
       Load::Shim,
       "rename:EPERM:a.txt",
       {"--write=a.txt:x", "--write=b.txt:y", "--rename=a.txt:c.txt",
        "--rename=b.txt:d.txt"},
       4,
       failed("rename", "a.txt", EPERM),
       {{"a.txt", "x"},
        {"c.txt", nullptr},
        {"b.txt", nullptr},
        {"d.txt", "y"}}},
      {"rename to the path",
       Load::Shim,
       "rename:EACCES:c.txt",
       {"--write=a.txt:x", "--rename=a.txt:c.txt"},
       4,
       failed("rename", "a.txt", EACCES),
       {{"a.txt", "x"}, {"c.txt", nullptr}}},
      {"renameat2",
       Load::Shim,
       "rename:ENOSPC:b.txt",
       {"--write=a.txt:x", "--renameat2=a.txt:b.txt"},
       4,
       failed("renameat2", "a.txt", ENOSPC),
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
      {"link",
       Load::Shim,
       "rename:EROFS:b.txt",
       {"--write=a.txt:x", "--link=a.txt:b.txt"},
       4,
       failed("link", "a.txt", EROFS),
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
      {"rename after N",
       Load::Shim,
       "rename:EIO:b.txt:1",
       {"--write=a.txt:x", "--renameat2=a.txt:b.txt", "--link=b.txt:a.txt"},
       4,
       failed("link", "b.txt", EIO),
       {{"a.txt", nullptr}, {"b.txt", "x"}}},
      {"renameat2 alone, as where it cannot keep the target",
       Load::Shim,
       "renameat2:EINVAL:b.txt",
       {"--write=a.txt:x", "--renameat2=a.txt:b.txt", "--link=a.txt:b.txt",
        "--unlink=a.txt"},
       4,
       failed("renameat2", "a.txt", EINVAL),
       {{"a.txt", nullptr}, {"b.txt", "x"}}},
      {"unlink",
       Load::Shim,
       "unlink:EACCES:a.txt",
       {"--write=a.txt:x", "--write=b.txt:y", "--unlink=a.txt",
        "--unlink=b.txt"},
       4,
       failed("unlink", "a.txt", EACCES),
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
  });
}

// The program and any program it starts see neither LD_PRELOAD nor FAULT_SHIM. The child's write
// to a.txt lands despite the rule, and the parent reports "ended 0". Without the preload, nothing
// removes the variable.
TEST_F(FaultShimTest, ProgramsStartedUnderTheShimRunWithoutIt) {
  check_all({
      {"the program itself",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--env=LD_PRELOAD", "--env=FAULT_SHIM"},
       0,
       "LD_PRELOAD unset\nFAULT_SHIM unset\n",
       {}},
      {"a child",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--run", FILE_CALLS_PATH, "file_calls", "--env=LD_PRELOAD",
        "--env=FAULT_SHIM", "--write=a.txt:x"},
       0,
       "LD_PRELOAD unset\nFAULT_SHIM unset\nended 0\n",
       {{"a.txt", "x"}}},
      {"without the shim the variable is seen",
       Load::RulesOnly,
       "write:ENOSPC:a.txt",
       {"--env=FAULT_SHIM"},
       0,
       "FAULT_SHIM=write:ENOSPC:a.txt\n",
       {}},
  });
}

// In the copy row, b.txt is left empty: the open for the copy created it, then copy_file_range was
// refused. The --truncate call goes through ftruncate. In the last row, mkdir d fails and so d
// never exists, while e is made and then its rmdir fails.
TEST_F(FaultShimTest, RulesOfCopiesSyncsTruncationsAndDirectoriesAct) {
  check_all({
      {"copy into the path",
       Load::Shim,
       "copy:ENOSPC:b.txt",
       {"--write=a.txt:x", "--copy=a.txt:b.txt"},
       4,
       failed("copy_file_range", "b.txt", ENOSPC),
       {{"a.txt", "x"}, {"b.txt", ""}}},
      {"sync",
       Load::Shim,
       "sync:EIO:a.txt",
       {"--write=a.txt:x", "--sync=a.txt"},
       4,
       failed("fsync", "a.txt", EIO),
       {{"a.txt", "x"}}},
      {"truncate",
       Load::Shim,
       "truncate:EFBIG:a.txt",
       {"--write=a.txt:x", "--truncate=a.txt"},
       4,
       failed("ftruncate", "a.txt", EFBIG),
       {{"a.txt", "x"}}},
      {"remove is an unlink",
       Load::Shim,
       "unlink:EBUSY:a.txt",
       {"--write=a.txt:x", "--remove=a.txt"},
       4,
       failed("remove", "a.txt", EBUSY),
       {{"a.txt", "x"}}},
      {"mkdir and rmdir",
       Load::Shim,
       "mkdir:EROFS:d;rmdir:EBUSY:e",
       {"--mkdir=d", "--mkdir=e", "--rmdir=e"},
       4,
       failed("mkdir", "d", EROFS) + failed("rmdir", "e", EBUSY),
       {{"d", nullptr}}},
  });
}

TEST_F(FaultShimTest, TheListingNamesEachCallThatChangesAFile) {
  // The program writes a.txt, then starts a second file_calls that writes b.txt. FAULT_SHIM_SCOPE
  // decides which of the two acts on the shim's variables.
  const std::vector<std::string> parent_and_child = {
      "--write=a.txt:x", "--run", FILE_CALLS_PATH, "file_calls",
      "--write=b.txt:y"};
  // The read adds no line. fflush is listed but the fclose after it is not, since its stream holds
  // no bytes by then. The copy lists only the open of c.txt, because b.txt is opened for reading
  // only. In "both, with one count", the parent's open and write are 1 and 2 and the child's open
  // of b.txt is 3. The child is killed in place of its write, the 4th, which is listed first, so
  // b.txt stays empty.
  check_points({
      {"every kind, and no read",
       {},
       {"FAULT_SHIM_TRACE=listing"},
       {"--write=a.txt:1,2", "--read=a.txt", "--fwrite=a.txt:3",
        "--rename=a.txt:b.txt", "--copy=b.txt:c.txt", "--sync=c.txt",
        "--truncate=c.txt", "--link=c.txt:d.txt", "--unlink=b.txt",
        "--remove=d.txt", "--mkdir=e", "--rmdir=e", "--env=FAULT_SHIM_TRACE"},
       0,
       "FAULT_SHIM_TRACE unset\n",
       {{"listing",
         "open a.txt\nwrite a.txt\nwrite a.txt\nfopen a.txt\nfwrite a.txt\n"
         "fflush a.txt\nrename a.txt b.txt\nopen c.txt\n"
         "copy_file_range c.txt\nopen c.txt\nfsync c.txt\nopen c.txt\n"
         "ftruncate c.txt\nlink c.txt d.txt\nunlink b.txt\nremove d.txt\n"
         "mkdir e\nrmdir e\n"}}},
      {"the program alone",
       {},
       {"FAULT_SHIM_TRACE=listing"},
       parent_and_child,
       0,
       "ended 0\n",
       {{"listing", "open a.txt\nwrite a.txt\n"}, {"b.txt", "y"}}},
      {"the programs it starts alone",
       {},
       {"FAULT_SHIM_TRACE=listing", "FAULT_SHIM_SCOPE=children"},
       parent_and_child,
       0,
       "ended 0\n",
       {{"listing", "open b.txt\nwrite b.txt\n"}, {"a.txt", "x"}}},
      {"both, with one count",
       {},
       {"FAULT_SHIM_TRACE=listing", "FAULT_SHIM_SCOPE=all",
        "FAULT_SHIM_STOP=SIGKILL:4"},
       parent_and_child,
       128 + SIGKILL,
       "ended 137\n",
       {{"listing", "open a.txt\nwrite a.txt\nopen b.txt\nwrite b.txt\n"},
        {"b.txt", ""}}},
  });
}

// /dev/null cannot be synced: fsync and fdatasync fail there with EINVAL,
// sync_file_range with ESPIPE. With the syncs left out they succeed, and
// are counted all the same.
TEST_F(FaultShimTest, SyncsLeftOutAreCountedAndSucceed) {
  // /dev/null is not a regular file, yet each sync is still listed, since syncs always count as
  // changes.
  const std::vector<std::string> syncs = {
      "--sync=/dev/null", "--fdatasync=/dev/null", "--syncfs=/dev/null",
      "--sync-range=/dev/null"};
  // Each --sync option opens /dev/null in a way the listing counts, then syncs it. The listing is
  // the same in both rows.
  const char* listing =
      "open /dev/null\nfsync /dev/null\nopen /dev/null\nfdatasync /dev/null\n"
      "open /dev/null\nsyncfs /dev/null\nopen /dev/null\n"
      "sync_file_range /dev/null\n";
  // syncfs succeeds even when made, so "made" reports only three failures.
  check_points({
      {"made",
       {},
       {"FAULT_SHIM_TRACE=listing"},
       syncs,
       4,
       failed("fsync", "/dev/null", EINVAL) +
           failed("fdatasync", "/dev/null", EINVAL) +
           failed("sync_file_range", "/dev/null", ESPIPE),
       {{"listing", listing}}},
      {"left out",
       {},
       {"FAULT_SHIM_TRACE=listing", "FAULT_SHIM_NOSYNC=1"},
       syncs,
       0,
       "",
       {{"listing", listing}}},
  });
}

TEST_F(FaultShimTest, TheStopEndsTheProgramInPlaceOfItsCallOrRightAfter) {
  const std::vector<std::string> rename = {"--write=a.txt:x",
                                           "--rename=a.txt:b.txt"};
  // The parent writes a.txt, then starts a child that writes b.txt.
  const std::vector<std::string> parent_and_child = {
      "--write=a.txt:x", "--run", FILE_CALLS_PATH, "file_calls",
      "--write=b.txt:y"};
  // At SIGKILL:3, the read is not counted, the open is 1 and the write of "1" is 2, so the write
  // of "2" is killed and a.txt holds "1". The report names the stop's op and path, "rename b.txt",
  // not the source. With before:unlink:a.txt:1, the first unlink is let through and the second is
  // killed. A failed unlink of a missing a.txt does not count toward after:unlink, so the second,
  // successful unlink triggers it, before b.txt is written. With scope children, only the child
  // acts on the stop. Its first counted call is the open of b.txt, so the parent survives to print
  // "ended 137". With target parent or group, the parent dies too and prints nothing.
  check_points({
      {"at the K-th counted call",
       {},
       {"FAULT_SHIM_STOP=SIGKILL:3", "FAULT_SHIM_REPORT=report"},
       {"--read=a.txt", "--write=a.txt:1,2,3"},
       128 + SIGKILL,
       "",
       {{"a.txt", "1"}, {"report", "write a.txt\n"}}},
      {"before a call on a path",
       {},
       {"FAULT_SHIM_STOP=SIGKILL:before:rename:b.txt",
        "FAULT_SHIM_REPORT=report"},
       rename,
       128 + SIGKILL,
       "",
       {{"a.txt", "x"}, {"b.txt", nullptr}, {"report", "rename b.txt\n"}}},
      {"the one of several stops that is due",
       {},
       {"FAULT_SHIM_STOP=SIGKILL:before:unlink:a.txt;SIGKILL:after:rename:"
        "b.txt",
        "FAULT_SHIM_REPORT=report"},
       rename,
       128 + SIGKILL,
       "",
       {{"a.txt", nullptr}, {"b.txt", "x"}, {"report", "rename b.txt\n"}}},
      {"right after it",
       {},
       {"FAULT_SHIM_STOP=SIGKILL:after:rename:b.txt"},
       rename,
       128 + SIGKILL,
       "",
       {{"a.txt", nullptr}, {"b.txt", "x"}}},
      {"after N let through",
       {},
       {"FAULT_SHIM_STOP=SIGKILL:before:unlink:a.txt:1"},
       {"--write=a.txt:x", "--unlink=a.txt", "--write=a.txt:y",
        "--unlink=a.txt"},
       128 + SIGKILL,
       "",
       {{"a.txt", "y"}}},
      {"only after a call that succeeded",
       {},
       {"FAULT_SHIM_STOP=SIGKILL:after:unlink:a.txt"},
       {"--unlink=a.txt", "--write=a.txt:x", "--unlink=a.txt",
        "--write=b.txt:y"},
       128 + SIGKILL,
       "",
       {{"a.txt", nullptr}, {"b.txt", nullptr}}},
      {"the program started alone",
       {},
       {"FAULT_SHIM_SCOPE=children", "FAULT_SHIM_STOP=SIGKILL:1"},
       parent_and_child,
       128 + SIGKILL,
       "ended 137\n",
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
      {"its parent first",
       {},
       {"FAULT_SHIM_SCOPE=children", "FAULT_SHIM_STOP=SIGKILL:1",
        "FAULT_SHIM_STOP_TARGET=parent"},
       parent_and_child,
       128 + SIGKILL,
       "",
       {{"b.txt", nullptr}}},
      {"the whole group",
       {},
       {"FAULT_SHIM_SCOPE=children", "FAULT_SHIM_STOP=SIGKILL:1",
        "FAULT_SHIM_STOP_TARGET=group"},
       parent_and_child,
       128 + SIGKILL,
       "",
       {{"b.txt", nullptr}}},
  });
}

TEST_F(FaultShimTest, TheTosserWritesBeforeTheChosenCall) {
  // The tosser's bytes are made present before the run and must be gone once the tosser has
  // written them.
  const FileState line = {"t.line", "L\n"};
  // The first entry appends L to a.txt before the rename, so c.txt gets "xL\n". In the second, the
  // held descriptor follows the file through its rename, so L arrives in c.txt at the open of
  // d.txt, and no a.txt is created again. An entry whose call never comes leaves t.line in place.
  // With scope children, only the program acts on the entry, but the open of b.txt happens in the
  // child, so nothing is appended.
  check_points({
      {"appends, then removes what it wrote",
       {line},
       {"FAULT_SHIM_APPEND=t.line>a.txt@rename:a.txt"},
       {"--write=a.txt:x", "--env=FAULT_SHIM_APPEND", "--rename=a.txt:c.txt"},
       0,
       "FAULT_SHIM_APPEND unset\n",
       {{"c.txt", "xL\n"}, {"t.line", nullptr}}},
      {"through the descriptor it held, into the file renamed",
       {line},
       {"FAULT_SHIM_APPEND=>a.txt@rename:a.txt;t.line>a.txt@open:d.txt"},
       {"--write=a.txt:x", "--rename=a.txt:c.txt", "--write=d.txt:y"},
       0,
       "",
       {{"c.txt", "xL\n"}, {"a.txt", nullptr}, {"t.line", nullptr}}},
      {"not before its call comes",
       {line},
       {"FAULT_SHIM_APPEND=t.line>a.txt@unlink:a.txt"},
       {"--write=a.txt:x"},
       0,
       "",
       {{"a.txt", "x"}, {"t.line", "L\n"}}},
      {"in the program itself, not in those it starts",
       {line},
       {"FAULT_SHIM_SCOPE=children",
        "FAULT_SHIM_APPEND=t.line>c.txt@open:b.txt"},
       {"--run", FILE_CALLS_PATH, "file_calls", "--env=FAULT_SHIM_APPEND",
        "--write=b.txt:y"},
       0,
       "FAULT_SHIM_APPEND unset\nended 0\n",
       {{"c.txt", nullptr}, {"t.line", "L\n"}}},
  });
}

TEST_F(FaultShimTest, RulesThatDoNotParseStopTheProgram) {
  // These rows cover an unknown errno, op or signal, a missing or empty path, an N too large to
  // read, a bad second rule, a zero K, two counted stops, and renameat2 in a stop or tosser entry,
  // where only fail rules accept it.
  const struct {
    const char* variable;
    const char* value;
  } cases[] = {
      {"FAULT_SHIM", "write:ENOSUCH:a.txt"},
      {"FAULT_SHIM", "scribble:EIO:a.txt"},
      {"FAULT_SHIM", "write:EIO:"},
      {"FAULT_SHIM", "write:EIO"},
      {"FAULT_SHIM", "write"},
      {"FAULT_SHIM", "write:EIO:a.txt:99999999999999999999999"},
      {"FAULT_SHIM", "write:EIO:b.txt;open:EIO:"},
      {"FAULT_SHIM_STOP", "SIGFOO:3"},
      {"FAULT_SHIM_STOP", "SIGKILL:0"},
      {"FAULT_SHIM_STOP", "SIGKILL"},
      {"FAULT_SHIM_STOP", "SIGKILL:during:open:a.txt"},
      {"FAULT_SHIM_STOP", "SIGKILL:before:open"},
      {"FAULT_SHIM_STOP", "SIGKILL:1;SIGKILL:2"},
      {"FAULT_SHIM_STOP", "SIGKILL:before:renameat2:a.txt"},
      {"FAULT_SHIM_STOP_TARGET", "everyone"},
      {"FAULT_SHIM_SCOPE", "nobody"},
      {"FAULT_SHIM_APPEND", "t.line@open:a.txt"},
      {"FAULT_SHIM_APPEND", "t.line>@open:a.txt"},
      {"FAULT_SHIM_APPEND", "t.line>a.txt"},
      {"FAULT_SHIM_APPEND", "t.line>a.txt@renameat2:a.txt"},
      {"FAULT_SHIM_NOSYNC", "yes"},
  };
  for (const auto& c : cases) {
    const std::string row = std::string(c.variable) + "=" + c.value;
    // A FAULT_SHIM row is passed as the rules themselves. Any other row is added as its own
    // variable next to the preload.
    bool rules = std::string(c.variable) == "FAULT_SHIM";
    std::vector<std::string> env =
        testing_support::fault_shim_env(rules ? c.value : "");
    if (!rules) env.push_back(row);
    testing_support::RunResult result = testing_support::run(
        FILE_CALLS_PATH, {"file_calls", "--write=a.txt:x"}, ".", env);
    EXPECT_EQ(result.exit_code, testing_support::kFaultShimBadRules) << row;
    // Each refusal is explained on stderr under the "fault_shim: " prefix, not just signalled by
    // the exit code.
    EXPECT_NE(result.err.find("fault_shim: "), std::string::npos) << row << "\n"
                                                                  << result.err;
    // a.txt must be missing: the program ended before the write could create it.
    EXPECT_FALSE(exists("a.txt")) << row;
  }
}

}  // namespace
