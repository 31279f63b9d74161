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
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;

constexpr const char* kTooLongCommand =
    "pelgrin: Too long command line built for archiver running\r\n";

std::string repeat(std::size_t count, char c) { return std::string(count, c); }

// Lays out files in the current directory, named as `ls -F` shows them:
// "name*" is a copy of fakeprog, "name/" a directory, any other name a file
// that exists but cannot be executed. Parent directories are made as needed.
void lay_out(const std::vector<std::string>& entries) {
  for (std::string name : entries) {
    char kind = name.back();
    if (kind == '*' || kind == '/') name.pop_back();
    fs::path path(name);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    if (kind == '/') {
      fs::create_directories(path);
    } else if (kind == '*') {
      fs::copy_file(FAKEPROG_PATH, path, fs::copy_options::overwrite_existing);
      fs::permissions(path, fs::perms::owner_all);
    } else {
      testing_support::write_file(name, "not a program\n");
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
}

void clear_current_directory() {
  for (const fs::directory_entry& entry : fs::directory_iterator("."))
    fs::remove_all(entry.path());
}

struct Outcome {
  int result;
  std::string log;  // the log lines written meanwhile
};

// Each test may set PATH; the fixture puts the test process's PATH back.
class LaunchTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* path = std::getenv("PATH");
    had_path_ = path != nullptr;
    if (had_path_) saved_path_ = path;
  }

  void TearDown() override {
    if (had_path_)
      setenv("PATH", saved_path_.c_str(), 1);
    else
      unsetenv("PATH");
    TempDirTest::TearDown();
  }

  // Sets PATH, or unsets it for nullptr. "$T" stands for the test's
  // directory, so that entries can be absolute.
  void set_path(const char* value) {
    if (value == nullptr) {
      unsetenv("PATH");
      return;
    }
    std::string path = value;
    for (std::size_t at = path.find("$T"); at != std::string::npos;
         at = path.find("$T", at + dir().size()))
      path.replace(at, 2, dir());
    setenv("PATH", path.c_str(), 1);
  }

  Outcome program(const std::vector<std::string>& argv) {
    return logged([&](packer::Log& log) {
      packer::ProgramCache programs;
      return packer::run_program(settings_, log, programs, argv);
    });
  }

  Outcome move(const std::string& source, const std::string& target) {
    return logged([&](packer::Log& log) {
      packer::ProgramCache programs;
      return packer::run_move(settings_, log, programs, source, target);
    });
  }

  packer::PackerSettings settings_;

 private:
  template <typename Call>
  Outcome logged(Call call) {
    const std::string log_path = dir() + "/packer.log";
    packer::Log log;
    packer::log_open(log, "pelgrin", log_path);
    int result = call(log);
    packer::log_close(log);
    Outcome outcome{result, read_file(log_path)};
    fs::remove(log_path);
    return outcome;
  }

  bool had_path_ = false;
  std::string saved_path_;
};

TEST_F(LaunchTest, LimitsOnTheVector) {
  lay_out({"fp*", "fake06*"});
  const std::string six = "abcdef";
  std::vector<std::string> twenty_of_six(20, six);
  twenty_of_six[0] = "fake06";
  std::vector<std::string> twenty_one_of_six(21, six);
  twenty_one_of_six[0] = "fake06";
  std::vector<std::string> long_21st = twenty_of_six;
  long_21st.push_back(repeat(81, 'z'));
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int result;
    std::string log;
  } cases[] = {
      {"item of 80", {"fp", repeat(80, 'a')}, 0, ""},
      {"item of 81",
       {"fp", repeat(81, 'a')},
       255,
       "pelgrin: Too long path " + repeat(81, 'a') + "\r\n"},
      {"128 in all", {"fp", repeat(80, 'a'), repeat(46, 'b')}, 0, ""},
      {"129 in all",
       {"fp", repeat(80, 'a'), repeat(47, 'b')},
       255,
       kTooLongCommand},
      // 120 characters: the 19 blanks of the command line do not count.
      {"20 items of 6", twenty_of_six, 0, ""},
      {"21 items of 6", twenty_one_of_six, 255, kTooLongCommand},
      // Only the first 20 items are measured; more are too many.
      {"21st item of 81", long_21st, 255, kTooLongCommand},
      // Item 1 breaks the total before the long item 2 is looked at.
      {"total first",
       {repeat(60, 'p'), repeat(70, 'q'), repeat(90, 'r')},
       255,
       kTooLongCommand},
      // Within one item its length is looked at before the total.
      {"item before total",
       {repeat(60, 'p'), repeat(81, 'q')},
       255,
       "pelgrin: Too long path " + repeat(81, 'q') + "\r\n"},
  };
  for (const Case& c : cases) {
    Outcome outcome = program(c.argv);
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.log, c.log) << c.what;
  }
}

TEST_F(LaunchTest, ExtensionTrial) {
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

TEST_F(LaunchTest, CurrentDirectoryThenPath) {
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

TEST_F(LaunchTest, AProgramFoundOnceIsStartedFromThereUntilItIsGone) {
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

TEST_F(LaunchTest, PathEntryThatMayNotBeSearchedIsPassedOver) {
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

TEST_F(LaunchTest, OverlongPathCandidateEndsTheSearch) {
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

TEST_F(LaunchTest, ExitCodesArePassedOn) {
  lay_out({"fp*"});
  struct Case {
    const char* option;
    int result;
  } cases[] = {
      {"--exit=0", 0},
      {"--exit=1", 1},
      {"--exit=255", 255},
      {"--signal=9", 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    Outcome outcome = program({"fp", c.option});
    EXPECT_EQ(outcome.result, c.result) << c.option;
    EXPECT_EQ(outcome.log, "") << c.option;
  }
}

TEST_F(LaunchTest, ItemsWithBlanksBecomeSeveralArguments) {
  lay_out({"fp*"});
  EXPECT_EQ(
      program({"fp", "--log=args.log", "a b", "c\td", "  e  ", "", "f"}).result,
      0);
  EXPECT_EQ(read_file("args.log"), "a|b|c|d|e|f\n");
  // The program word is the file name as written, blanks and all.
  EXPECT_EQ(program({"fp --exit=3"}).result, -1);
}

TEST_F(LaunchTest, DefaultMoveCommandMovesTheFile) {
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

TEST_F(LaunchTest, MoveCommandSplitsAtBlanksOnly) {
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

TEST_F(LaunchTest, MoveCommandOfManyWords) {
  lay_out({"fp*"});
  // 18 words, the source and the target make the 20 items a vector holds.
  std::string command = "fp --log=args.log";
  for (int i = 0; i < 16; ++i) command += " w";
  settings_.move_command = command;
  EXPECT_EQ(move("a", "b").result, 0);
  EXPECT_EQ(read_file("args.log"), "w|w|w|w|w|w|w|w|w|w|w|w|w|w|w|w|a|b\n");

  // One more word would leave the target out of the first 20 items.
  settings_.move_command = command + " w";
  fs::remove("args.log");
  Outcome outcome = move("a", "b");
  EXPECT_EQ(outcome.result, 255);
  EXPECT_EQ(outcome.log, kTooLongCommand);
  EXPECT_FALSE(exists("args.log"));
}

TEST_F(LaunchTest, NoProgramWordStartsNothing) {
  for (const char* command : {"", "   "}) {
    settings_.move_command = command;
    Outcome outcome = move("a", "b");
    EXPECT_EQ(outcome.result, -1) << '"' << command << '"';
    EXPECT_EQ(outcome.log, "") << '"' << command << '"';
  }
  Outcome outcome = program({});
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.log, "");
}

}  // namespace
