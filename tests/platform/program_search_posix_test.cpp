// The program search as POSIX makes it: the name as written before its
// extensions, a directory never a candidate, ":" between PATH entries, and
// an entry this user may not search passed over.
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/program_search_fixture.h"

namespace platform_testing {
extern const char kPathListSeparator = ':';
}  // namespace platform_testing

namespace {

namespace fs = std::filesystem;
using platform_testing::SearchCase;

class ProgramSearchPosixTest : public platform_testing::ProgramSearchTest {};

TEST_F(ProgramSearchPosixTest, ExtensionTrial) {
  const SearchCase cases[] = {
      {"the name as written first",
       nullptr,
       {"za", "za.com"},
       "za",
       false,
       "./za"},
      // A directory is never a program and does not end the trial.
      {"a directory of the name",
       nullptr,
       {"za/", "za.com"},
       "za",
       false,
       "./za.com"},
      {"the name as written, with a directory",
       nullptr,
       {"sub/za"},
       "sub/za",
       true,
       "sub/za"},
  };
  for (const SearchCase& c : cases) check(c);
}

TEST_F(ProgramSearchPosixTest, CurrentDirectoryThenPath) {
  const SearchCase cases[] = {
      {"a directory of the name in the current directory",
       "p1",
       {"za/", "p1/za"},
       "za",
       true,
       "p1/za"},
      {"extensions before the next entry",
       "p1:p2",
       {"p1/za.exe", "p2/za"},
       "za",
       true,
       "p1/za.exe"},
      {"later entries, trailing slashes, empty entries",
       "::nodir:p1/:afile:p2/:",
       {"afile", "p1/", "p2/za"},
       "za",
       true,
       "p2/za"},
      {"absolute entries", "$T/p1/:$T/p2", {"p2/za"}, "za", true, "$T/p2/za"},
  };
  for (const SearchCase& c : cases) check(c);
}

// The user that a test drops to when it needs permission bits to count.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNobodyGroup = 65534;

// Exit statuses of the unprivileged child.
constexpr int kFoundBehind = 0;
constexpr int kNotFoundBehind = 1;
constexpr int kCannotDropPrivileges = 200;
constexpr int kEntryIsSearchable = 201;

TEST_F(ProgramSearchPosixTest, PathEntryThatMayNotBeSearchedIsPassedOver) {
  const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
  // Were "locked" searchable after all, its za would be found.
  lay_out({"locked/za", "p2/za"});
  fs::permissions(dir(), open_to_all);
  fs::permissions("p2", open_to_all);
  // No search permission for anyone but root.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_write);
  set_path("locked:p2");

  auto search = [] {
    struct stat ignored;
    if (::stat("locked/za", &ignored) == 0 || errno != EACCES)
      return kEntryIsSearchable;
    platform::ProgramSearch found = platform::find_program("za", true);
    return found.outcome == platform::SearchOutcome::Found &&
                   found.path == "p2/za"
               ? kFoundBehind
               : kNotFoundBehind;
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
  EXPECT_EQ(status, kFoundBehind) << "the search did not find p2/za";
}

// A directory is no program, so it is not one still there either.
TEST_F(ProgramSearchPosixTest, ADirectoryIsNotStillThere) {
  lay_out({"za/"});
  EXPECT_FALSE(platform::program_still_there("za"));
}

}  // namespace
