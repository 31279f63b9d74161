#include "packer/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/packer/launch_fixture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using packer_testing::clear_current_directory;
using packer_testing::lay_out;
using packer_testing::Outcome;
using packer_testing::repeat;
using testing_support::exists;
using testing_support::read_file;

// The program search as Windows makes it: ".\name" first, the extensions
// without the bare name, a directory counting as found, ";" between PATH
// entries with double quotes, network entries passed over.
class LaunchWin32Test : public packer_testing::LaunchTest {};

TEST_F(LaunchWin32Test, ExtensionTrial) {
  settings_.no_path_search = true;
  struct Case {
    const char* word;
    std::vector<std::string> files;
    int result;
  } cases[] = {
      {"za", {}, -1},
      // The bare name is no candidate.
      {"za", {"za*"}, -1},
      {"za", {"za*", "za.cmd!"}, 0},
      {"za", {"za.com*"}, 0},
      {"za", {"za.bat!"}, 0},
      // The first name that exists is started, or nothing is.
      {"za", {"za.com*", "za.exe"}, 0},
      {"za", {"za.com", "za.exe*"}, -1},
      {"za", {"za.exe", "za.bat!"}, -1},
      {"za", {"za.bat!", "za.cmd"}, 0},
      // A directory exists as much as a file does, and cannot be started.
      {"za", {"za.com/", "za.exe*"}, -1},
      {"za", {"za.exe/"}, -1},
      // A dot in the file part makes the name complete.
      {"za.exe", {"za.exe*"}, 0},
      {"za.x", {"za.x.com*"}, -1},
      {"ZA.EXE", {"za.exe*"}, 0},
      // A dot in a directory part does not, whichever separator.
      {"arc.d\\za", {"arc.d/za.exe*"}, 0},
      {"arc.d/za", {"arc.d/za.exe*"}, 0},
      {"arc.d\\za", {"arc.d/za.com", "arc.d/za.exe*"}, -1},
  };
  for (const Case& c : cases) {
    clear_current_directory();
    lay_out(c.files);
    std::string files;
    for (const std::string& file : c.files) files += " " + file;
    EXPECT_EQ(program({c.word}).result, c.result) << c.word << ":" << files;
  }
}

TEST_F(LaunchWin32Test, CurrentDirectoryThenPath) {
  struct Case {
    const char* what;
    const char* path;  // nullptr: PATH unset
    std::vector<std::string> files;
    const char* word;
    bool search;
    int result;
  } cases[] = {
      {"current directory first",
       "p1",
       {"za.exe*", "p1/za.com"},
       "za",
       true,
       0},
      {"current directory, not runnable",
       "p1",
       {"za.exe", "p1/za.exe*"},
       "za",
       true,
       -1},
      {"directory of the name ends the search",
       "p1",
       {"za.com/", "p1/za.exe*"},
       "za",
       true,
       -1},
      {"first entry first",
       "p1;p2",
       {"p1/za.exe*", "p2/za.com"},
       "za",
       true,
       0},
      {"first entry, not runnable",
       "p1;p2",
       {"p1/za.exe", "p2/za.com*"},
       "za",
       true,
       -1},
      {"extensions before the next entry",
       "p1;p2",
       {"p1/za.cmd!", "p2/za.com"},
       "za",
       true,
       0},
      {"runs of ;, trailing separators, missing entries",
       ";;nodir;p1\\;p1/;p2\\;",
       {"p1/", "p2/za.exe*"},
       "za",
       true,
       0},
      {"; between quotes belongs to the entry",
       "\"$T\\a;b\";p2",
       {"a;b/za.exe*", "p2/za.com"},
       "za",
       true,
       0},
      {"quotes anywhere are removed",
       "p\"2\";p1",
       {"p2/za.exe*", "p1/za.com"},
       "za",
       true,
       0},
      {"absolute entries", "$T\\p1;$T\\p2\\", {"p2/za.exe*"}, "za", true, 0},
      {"search off", "p1", {"p1/za.exe*"}, "za", false, -1},
      {"a name with \\ is searched",
       "p1",
       {"p1/sub/za.exe*"},
       "sub\\za",
       true,
       0},
      {"a name with / is not", "p1", {"p1/sub/za.exe*"}, "sub/za", true, -1},
      {"a name with / in the current directory",
       "p1",
       {"sub/za.exe*"},
       "sub/za",
       true,
       0},
      {"no PATH", nullptr, {"p1/za.exe*"}, "za", true, -1},
  };
  for (const Case& c : cases) {
    clear_current_directory();
    lay_out(c.files);
    set_path(c.path);
    settings_.no_path_search = !c.search;
    EXPECT_EQ(program({c.word}).result, c.result) << c.what;
  }
}

// An entry that fails with anything but "not found" ends the search, as a
// name the system refuses does; a network entry does not, whatever it
// fails with.
TEST_F(LaunchWin32Test, NotFoundAndOtherErrors) {
  lay_out({"p1/za.exe*"});
  struct Case {
    const char* path;
    int result;
  } cases[] = {
      {"p1", 0},
      {"nodir;p1", 0},
      {"Q:\\nodrive;p1", 0},
      {"p*1;p1", -1},
      {"p<1;p1", -1},
      {"\\\\nohost\\share;p1", 0},
      {"//nohost/share;p1", 0},
      {"\\\\*bad\\share;p1", 0},
  };
  for (const Case& c : cases) {
    set_path(c.path);
    EXPECT_EQ(program({"za"}).result, c.result) << c.path;
  }
}

TEST_F(LaunchWin32Test, OverlongPathCandidateEndsTheSearch) {
  lay_out({"p1/za.exe*"});
  // An entry of many short components, so that only the whole length
  // matters; the candidate is the entry, "\" and "za".
  auto entry_of = [](std::size_t length) {
    std::string entry;
    while (entry.size() + 10 <= length) entry += "\\nodir-xyz";
    return entry + repeat(length - entry.size(), 'x');
  };
  struct Case {
    std::size_t candidate_length;
    int result;
  } cases[] = {{259, 0}, {260, -1}};
  for (const Case& c : cases) {
    std::string entry = entry_of(c.candidate_length - 3);
    ASSERT_EQ((entry + "\\za").size(), c.candidate_length);
    set_path((entry + ";p1").c_str());
    EXPECT_EQ(program({"za"}).result, c.result) << c.candidate_length;
  }
}

TEST_F(LaunchWin32Test, AProgramFoundOnceIsStartedFromThereUntilItIsGone) {
  lay_out({"p1/za.exe*", "p2/za.exe*"});
  set_path("p1;p2");
  packer::Log log;
  packer::ProgramCache programs;
  auto launch = [&] {
    return packer::run_program(settings_, log, programs,
                               {"za", "--log=" + dir() + "\\ran.log", "x"});
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(programs.found["za"], "p1\\za.exe");
  EXPECT_EQ(launch(), 0);
  fs::remove("p1/za.exe");
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(programs.found["za"], "p2\\za.exe");
  fs::remove("p2/za.exe");
  EXPECT_EQ(launch(), -1);
  EXPECT_EQ(programs.found.count("za"), 0u);
  EXPECT_EQ(read_file("ran.log"), "x\nx\nx\n");
}

// A batch file found by the extension trial runs through the system's
// command interpreter; its exit code is the result.
TEST_F(LaunchWin32Test, BatchFileProgramsRun) {
  testing_support::write_file("za.bat",
                              "@echo %1 %2>args.txt\r\n@exit /b 3\r\n");
  Outcome outcome = program({"za", "one", "two"});
  EXPECT_EQ(outcome.result, 3);
  EXPECT_EQ(outcome.log, "");
  EXPECT_EQ(read_file("args.txt"), "one two\r\n");
}

// "move /Y" is the default; it finds no program and moves in-process, into
// a directory under the file's own name, with backslash paths.
TEST_F(LaunchWin32Test, DefaultMoveCommandMovesTheFile) {
  ASSERT_EQ(settings_.move_command, "move /Y");
  fs::create_directory("out");
  testing_support::write_file("a.pkt", "packet");
  testing_support::write_file("b.pkt", "older");
  Outcome outcome = move("a.pkt", "b.pkt");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.log, "");
  EXPECT_FALSE(exists("a.pkt"));
  EXPECT_EQ(read_file("b.pkt"), "packet");

  EXPECT_EQ(move("b.pkt", "out").result, 0);
  EXPECT_EQ(read_file("out/b.pkt"), "packet");
  EXPECT_EQ(move("out\\b.pkt", "c.pkt").result, 0);
  EXPECT_EQ(read_file("c.pkt"), "packet");

  // Without the PATH search too: nothing is searched for, nothing found.
  settings_.no_path_search = true;
  EXPECT_EQ(move("c.pkt", "out\\").result, 0);
  EXPECT_EQ(read_file("out/c.pkt"), "packet");
}

}  // namespace
