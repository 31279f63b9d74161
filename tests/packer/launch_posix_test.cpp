#include "packer/launch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.h"
#include "tests/packer/launch_fixture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using packer_testing::clear_current_directory;
using packer_testing::lay_out;
using packer_testing::Outcome;
using packer_testing::repeat;
using testing_support::exists;
using testing_support::read_file;

// The program search as POSIX makes it: "./name" first, the name as written
// before its extensions, ":" between PATH entries.
class LaunchPosixTest : public packer_testing::LaunchTest {};

TEST_F(LaunchPosixTest, ExtensionTrial) {
  settings_.no_path_search = true;
  struct Case {
    const char* word;
    std::vector<std::string> files;
    int result;
  } cases[] = {
      {"za", {}, -1},
      {"za", {"za.com*"}, 0},
      {"za", {"za.cmd*"}, 0},
      // Of two names the earlier one is taken: a program when it is the
      // runnable one, -1 when it cannot be executed, since once a name
      // exists no other is tried.
      {"za", {"za*", "za.com"}, 0},
      {"za", {"za", "za.com*"}, -1},
      {"za", {"za.com*", "za.exe"}, 0},
      {"za", {"za.com", "za.exe*"}, -1},
      {"za", {"za.exe*", "za.bat"}, 0},
      {"za", {"za.exe", "za.bat*"}, -1},
      {"za", {"za.bat*", "za.cmd"}, 0},
      {"za", {"za.bat", "za.cmd*"}, -1},
      // A directory is never a program and does not end the trial.
      {"za", {"za/", "za.com*"}, 0},
      // A dot in the file part makes the name complete.
      {"za.exe", {"za.exe*"}, 0},
      {"za.exe", {"za.exe.com*"}, -1},
      // A dot in a directory part does not.
      {"arc.d/za", {"arc.d/za.com*"}, 0},
      {"arc.d/za", {"arc.d/za.com", "arc.d/za.exe*"}, -1},
  };
  for (const Case& c : cases) {
    clear_current_directory();
    lay_out(c.files);
    std::string files;
    for (const std::string& file : c.files) files += " " + file;
    EXPECT_EQ(program({c.word}).result, c.result) << c.word << ":" << files;
  }
}

TEST_F(LaunchPosixTest, CurrentDirectoryThenPath) {
  struct Case {
    const char* what;
    const char* path;  // nullptr: PATH unset
    std::vector<std::string> files;
    const char* word;
    bool search;
    int result;
  } cases[] = {
      {"current directory first", "p1", {"za*", "p1/za"}, "za", true, 0},
      {"current directory, not runnable",
       "p1",
       {"za", "p1/za*"},
       "za",
       true,
       -1},
      {"directory of the name", "p1", {"za/", "p1/za*"}, "za", true, 0},
      {"first entry first", "p1:p2", {"p1/za*", "p2/za"}, "za", true, 0},
      {"first entry, not runnable",
       "p1:p2",
       {"p1/za", "p2/za*"},
       "za",
       true,
       -1},
      {"extensions before the next entry",
       "p1:p2",
       {"p1/za.exe*", "p2/za"},
       "za",
       true,
       0},
      {"later entries, trailing slashes, empty entries",
       "::nodir:p1/:afile:p2/:",
       {"afile", "p1/", "p2/za*"},
       "za",
       true,
       0},
      {"absolute entries", "$T/p1/:$T/p2", {"p2/za*"}, "za", true, 0},
      {"search off", "p1", {"p1/za*"}, "za", false, -1},
      {"name with a slash", "p1", {"p1/sub/za*"}, "sub/za", true, -1},
      {"name with a slash, found", "p1", {"sub/za*"}, "sub/za", true, 0},
      {"no PATH", nullptr, {"p1/za*"}, "za", true, -1},
      {"empty PATH", "", {"p1/za*"}, "za", true, -1},
  };
  for (const Case& c : cases) {
    clear_current_directory();
    lay_out(c.files);
    set_path(c.path);
    settings_.no_path_search = !c.search;
    EXPECT_EQ(program({c.word}).result, c.result) << c.what;
  }
}

TEST_F(LaunchPosixTest, AProgramFoundOnceIsStartedFromThereUntilItIsGone) {
  lay_out({"p1/za*", "p2/za*"});
  set_path("p1:p2");
  packer::Log log;
  packer::ProgramCache programs;
  auto launch = [&] {
    return packer::run_program(settings_, log, programs,
                               {"za", "--log=" + dir() + "/ran.log", "x"});
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(programs.found["za"], "p1/za");
  EXPECT_EQ(launch(), 0);
  fs::remove("p1/za");
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(programs.found["za"], "p2/za");
  fs::remove("p2/za");
  EXPECT_EQ(launch(), -1);
  EXPECT_EQ(programs.found.count("za"), 0u);
  EXPECT_EQ(read_file("ran.log"), "x\nx\nx\n");
}

// The user that a test drops to when it needs permission bits to count.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

// Exit statuses of the unprivileged child besides launch_program's result.
constexpr int kCannotDropPrivileges = 200;
constexpr int kEntryIsSearchable = 201;

TEST_F(LaunchPosixTest, PathEntryThatMayNotBeSearchedIsPassedOver) {
  const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
  // Were "locked" searchable after all, its za, which cannot be executed,
  // would end the search with -1 before p2 is looked at.
  lay_out({"locked/za", "p2/za*"});
  fs::permissions(dir(), open_to_all);
  fs::permissions("p2", open_to_all);
  fs::permissions("p2/za", open_to_all);
  // No search permission for anyone but root.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_write);
  set_path("locked:p2");

  auto search = [] {
    struct stat ignored;
    if (::stat("locked/za", &ignored) == 0 || errno != EACCES)
      return kEntryIsSearchable;
    packer::ProgramCache programs;
    int result =
        packer::launch_program("za", {"za", "--exit=42"}, true, programs);
    return result < 0 ? 255 : result;
  };

  int status = 0;
  if (::geteuid() != 0) {
    status = search();
  } else {
    // Root searches every directory, so the search runs in a child that
    // gives up root first. Our buffered output must not be written twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 ||
          ::setuid(kNobody) != 0)
        ::_exit(kCannotDropPrivileges);
      ::_exit(search());
    }
    int wait_status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(pid, &wait_status, 0);
    } while (waited < 0 && errno == EINTR);
    ASSERT_EQ(waited, pid);
    ASSERT_TRUE(WIFEXITED(wait_status))
        << "the child ended by signal " << WTERMSIG(wait_status);
    status = WEXITSTATUS(wait_status);
    if (status == kCannotDropPrivileges)
      GTEST_SKIP() << "cannot drop root for uid " << kNobody
                   << " (no CAP_SETUID, or the uid is not mapped here)";
  }
  if (status == kEntryIsSearchable)
    GTEST_SKIP() << "permission bits do not stop this user here, so no "
                    "directory is unsearchable";
  EXPECT_EQ(status, 42) << "255 means launch_program gave -1";
}

TEST_F(LaunchPosixTest, OverlongPathCandidateEndsTheSearch) {
  lay_out({"p1/za*"});
  // An entry of many short components, so that only the whole length
  // matters; the candidate is the entry, "/" and "za".
  auto entry_of = [](std::size_t length) {
    std::string entry;
    while (entry.size() + 10 <= length) entry += "/nodir-xyz";
    return entry + repeat(length - entry.size(), 'x');
  };
  const std::size_t longest = platform::kMaxPathLength - 1;
  struct Case {
    std::size_t candidate_length;
    int result;
  } cases[] = {{longest, 0}, {longest + 1, -1}};
  for (const Case& c : cases) {
    std::string entry = entry_of(c.candidate_length - 3);
    ASSERT_EQ((entry + "/za").size(), c.candidate_length);
    set_path((entry + ":p1").c_str());
    EXPECT_EQ(program({"za"}).result, c.result) << c.candidate_length;
  }
}

TEST_F(LaunchPosixTest, SignalsEndingTheProgramArePassedOnAsExitCodes) {
  lay_out({"fp*"});
  Outcome outcome = program({"fp", "--signal=9"});
  EXPECT_EQ(outcome.result, 128 + SIGKILL);
  EXPECT_EQ(outcome.log, "");
}

TEST_F(LaunchPosixTest, DefaultMoveCommandMovesTheFile) {
  ASSERT_EQ(settings_.move_command, "mv -f");
  testing_support::write_file("a.pkt", "packet");
  testing_support::write_file("b.pkt", "older");
  Outcome outcome = move("a.pkt", "b.pkt");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.log, "");
  EXPECT_FALSE(exists("a.pkt"));
  EXPECT_EQ(read_file("b.pkt"), "packet");

  // "mv" is found along PATH only.
  settings_.no_path_search = true;
  EXPECT_EQ(move("b.pkt", "c.pkt").result, -1);
  EXPECT_EQ(read_file("b.pkt"), "packet");
}

TEST_F(LaunchPosixTest, MoveCommandSplitsAtBlanksOnly) {
  // The tab stays inside the program word, so this file is the program.
  lay_out({"fake\t--log=args.log*", "fp*"});
  testing_support::write_file("a", "mail");
  settings_.move_command = " fake\t--log=args.log  --move ";
  EXPECT_EQ(move("a", "b").result, 0);
  EXPECT_EQ(read_file("args.log"), "a|b\n");
  EXPECT_EQ(read_file("b"), "mail");

  settings_.move_command = "fp --exit=1";
  EXPECT_EQ(move("b", "c").result, 1);
}

}  // namespace
