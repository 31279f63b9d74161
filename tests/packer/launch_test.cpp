#include "packer/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/packer/launch_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using packer_testing::kTooLongCommand;
using packer_testing::LaunchTest;
using packer_testing::lay_out;
using packer_testing::Outcome;
using packer_testing::repeat;
using testing_support::exists;
using testing_support::read_file;

// A copy of fakeprog that the program search finds under `name`.
std::string fake(const std::string& name) {
  return name + testing_support::kProgramSuffix + "*";
}

TEST_F(LaunchTest, LimitsOnTheVector) {
  lay_out({fake("fp"), fake("fake06")});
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

TEST_F(LaunchTest, ExitCodesArePassedOn) {
  lay_out({fake("fp")});
  struct Case {
    const char* option;
    int result;
  } cases[] = {
      {"--exit=0", 0},
      {"--exit=1", 1},
      {"--exit=255", 255},
  };
  for (const Case& c : cases) {
    Outcome outcome = program({"fp", c.option});
    EXPECT_EQ(outcome.result, c.result) << c.option;
    EXPECT_EQ(outcome.log, "") << c.option;
  }
}

TEST_F(LaunchTest, ItemsWithBlanksBecomeSeveralArguments) {
  lay_out({fake("fp")});
  EXPECT_EQ(
      program({"fp", "--log=args.log", "a b", "c\td", "  e  ", "", "f"}).result,
      0);
  EXPECT_EQ(read_file("args.log"), "a|b|c|d|e|f\n");
  // The program word is the file name as written, blanks and all.
  EXPECT_EQ(program({"fp --exit=3"}).result, -1);
}

TEST_F(LaunchTest, MoveCommandOfManyWords) {
  lay_out({fake("fp")});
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

// The search's own rules are the platform's to test; here, that what it
// finds is what starts, and that a file found that cannot run ends it.
TEST_F(LaunchTest, StartsWhatTheSearchFinds) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool search;
    int result;
  } cases[] = {
      {"nothing to find", {}, true, -1},
      {"along PATH", {"p1/" + fake("za")}, true, 0},
      {"search off", {"p1/" + fake("za")}, false, -1},
      {"a file found first that cannot be executed",
       {std::string("za") + testing_support::kProgramSuffix,
        "p1/" + fake("za")},
       true,
       -1},
  };
  set_path("p1");
  for (const Case& c : cases) {
    packer_testing::clear_current_directory();
    lay_out(c.files);
    settings_.no_path_search = !c.search;
    EXPECT_EQ(program({"za", "--log=ran.log"}).result, c.result) << c.what;
    EXPECT_EQ(exists("ran.log"), c.result == 0) << c.what;
  }
}

TEST_F(LaunchTest, AProgramFoundOnceIsStartedFromThereUntilItIsGone) {
  const std::string program_file =
      std::string("za") + testing_support::kProgramSuffix;
  const std::string in_current =
      std::string(".") + platform::kPathSeparator + program_file;
  const std::string on_path =
      std::string("p1") + platform::kPathSeparator + program_file;
  lay_out({fake("za"), "p1/" + fake("za")});
  set_path("p1");
  packer::Log log;
  packer::ProgramCache programs;
  auto launch = [&] {
    return packer::run_program(
        settings_, log, programs,
        {"za", "--log=" + dir() + platform::kPathSeparator + "ran.log", "x"});
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(programs.found["za"], in_current);
  EXPECT_EQ(launch(), 0);
  fs::remove(program_file);
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(programs.found["za"], on_path);
  fs::remove(on_path);
  EXPECT_EQ(launch(), -1);
  EXPECT_EQ(programs.found.count("za"), 0u);
  EXPECT_EQ(read_file("ran.log"), "x\nx\nx\n");
}

// Whatever program it names on each OS, the default move command replaces
// the target.
TEST_F(LaunchTest, DefaultMoveCommandReplacesTheTarget) {
  testing_support::write_file("a.pkt", "packet");
  testing_support::write_file("b.pkt", "older");
  Outcome outcome = move("a.pkt", "b.pkt");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.log, "");
  EXPECT_FALSE(exists("a.pkt"));
  EXPECT_EQ(read_file("b.pkt"), "packet");
}

// The command interpreter's own move command: no program file answers to
// "move", so the packer moves the file itself, replacing the target.
TEST_F(LaunchTest, InterpreterMoveIsDoneInProcess) {
  struct Case {
    const char* move_command;
    bool target_exists;
    bool target_is_directory;
  } cases[] = {
      {"move /Y", false, false}, {"move /Y", true, false},
      {"MOVE", true, false},     {"Move /y", false, true},
      {"move   /Y", true, true},
  };
  for (const Case& c : cases) {
    std::string row = std::string(c.move_command) +
                      (c.target_is_directory ? " into a directory"
                       : c.target_exists     ? " onto a file"
                                             : " to a new name");
    packer_testing::clear_current_directory();
    testing_support::write_file("a.pkt", "packet");
    std::string final_name = "b.pkt";
    if (c.target_is_directory) {
      fs::create_directory("b.pkt");
      final_name = std::string("b.pkt") + platform::kPathSeparator + "a.pkt";
      if (c.target_exists) testing_support::write_file(final_name, "older");
    } else if (c.target_exists) {
      testing_support::write_file("b.pkt", "older");
    }
    settings_.move_command = c.move_command;
    Outcome outcome = move("a.pkt", "b.pkt");
    EXPECT_EQ(outcome.result, 0) << row;
    EXPECT_EQ(outcome.log, "") << row;
    EXPECT_FALSE(exists("a.pkt")) << row;
    EXPECT_EQ(read_file(final_name), "packet") << row;
  }
}

TEST_F(LaunchTest, InterpreterMoveThatFailsOrIsRefused) {
  settings_.move_command = "move /Y";
  // No source: the move fails as the command would, with 1.
  Outcome missing = move("none.pkt", "b.pkt");
  EXPECT_EQ(missing.result, 1);
  EXPECT_EQ(missing.log, "");
  EXPECT_FALSE(exists("b.pkt"));

  // The limits of a started program hold for it too.
  const std::string long_name = repeat(81, 'a');
  testing_support::write_file(long_name, "packet");
  Outcome refused = move(long_name, "b.pkt");
  EXPECT_EQ(refused.result, 255);
  EXPECT_EQ(refused.log, "pelgrin: Too long path " + long_name + "\r\n");
  EXPECT_EQ(read_file(long_name), "packet");
  EXPECT_FALSE(exists("b.pkt"));
}

// A program that answers to "move" is started like any other.
TEST_F(LaunchTest, AMoveProgramThatIsFoundIsStarted) {
  lay_out({fake("move")});
  testing_support::write_file("a.pkt", "packet");
  settings_.move_command = "move --log=args.log --move";
  Outcome outcome = move("a.pkt", "b.pkt");
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(read_file("args.log"), "a.pkt|b.pkt\n");
  EXPECT_EQ(read_file("b.pkt"), "packet");

  settings_.move_command = "move --exit=4";
  testing_support::write_file("c.pkt", "packet");
  EXPECT_EQ(move("c.pkt", "d.pkt").result, 4);
  EXPECT_TRUE(exists("c.pkt"));
  EXPECT_FALSE(exists("d.pkt"));
}

}  // namespace
