// The packer as sysops run it on POSIX: file names that tell letter case
// apart, "mv -f" as the move command, the kernel's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// The fixture of every OS, for the tests of POSIX file names and programs.
class PelgrinPosixTest : public pelgrin_testing::PelgrinTest {};

// The last request's LeftFile, here s, takes the other's lines along: S's.
// When S and s are one file, linked by the sysop, its lines stay single.
TEST_F(PelgrinPosixTest, EndOfRunTakesTheOtherCaseLeftFileAlong) {
  const std::string a = "p in/a out/n out/n.MO0 # \r\n";
  const std::string b = "p in/b out/n out/n.mo0 d \r\n";
  const std::string earlier = "p in/c out/n out/n.MO0 # \r\n";
  struct Case {
    const char* name;
    bool linked;  // S holds `earlier`, and s is a hard link to it
    std::string batch_after;
  } cases[] = {
      {"two files", false, b + a},
      {"one file", true, earlier + a + b},
  };
  for (const Case& c : cases) {
    for (const char* name : {"S", "s"}) fs::remove(name);
    write_file("out/n.BSY", "");
    write_file("in/a.OUT", "a");
    write_file("in/b.out", "b");
    if (c.linked) {
      write_file("S", earlier);
      fs::create_hard_link("S", "s");
    }
    write_file("hobrun.bat",
               "p in/a out/n out/n.MO0 #\r\n"
               "p in/b out/n out/n.mo0 d\r\n");
    RunResult result = pelgrin({"@hobrun.bat", "-r"});
    EXPECT_EQ(result.exit_code, 0) << c.name << result.out;
    EXPECT_EQ(read_file("hobrun.bat"), c.batch_after) << c.name;
    EXPECT_FALSE(exists("s")) << c.name;
    if (!c.linked) {
      EXPECT_FALSE(exists("S")) << c.name;
    }
  }
}

TEST_F(PelgrinPosixTest, EndOfRunKeepsAnOtherCaseLeftFileItCannotRead) {
  write_file("out/n.BSY", "");
  write_file("in/a.OUT", "a");
  write_file("hobrun.bat", "p in/a out/n out/n.MO0 #\r\n");
  fs::create_directory("s");  // opens, but cannot be read
  RunResult result = pelgrin({"@hobrun.bat", "-r", "-nlog"});
  EXPECT_EQ(result.exit_code, 104);
  EXPECT_EQ(read_file("log"), "pelgrin: Can't move file s to S\r\n");
  EXPECT_TRUE(fs::is_directory("s"));
  EXPECT_EQ(read_file("S"), "p in/a out/n out/n.MO0 # \r\n");
}

// An archiver found along PATH writes into the same pipe.
TEST_F(PelgrinPosixTest, OwnLinesComeBeforeTheArchiversOutput) {
  expect_own_lines_before("echo said %a %f", "said out/n.MO0 in/p.PKT\n");
}

TEST_F(PelgrinPosixTest, EndOfRunFailures) {
  write_file("in/p.OUT", "p");
  write_file("out/n.BSY", "");
  const std::string line = "p in/p out/n out/n.MO0 #\r\n";
  struct Case {
    const char* move_command;
  } cases[] = {{"fakeprog --exit=1"}, {"fakeprog"}, {"no-such-mover"}};
  for (const Case& c : cases) {
    write_file("hobrun.bat", line);
    fs::remove("S");
    RunResult result = pelgrin({"@hobrun.bat", "-r", "-m", c.move_command});
    EXPECT_EQ(result.exit_code, 104) << c.move_command;
    EXPECT_EQ(result.out,
              "bsy_create() at \"out/n.BSY\"\r\n"
              "pelgrin: Can't move file S to hobrun.bat\r\n")
        << c.move_command;
    EXPECT_FALSE(exists("hobrun.bat")) << c.move_command;
    EXPECT_EQ(read_file("S"), "p in/p out/n out/n.MO0 # \r\n")
        << c.move_command;
  }

  // A batch file that cannot be deleted: a file of the kernel's, which not
  // even root may remove. Its one line of five words is a request whose
  // packet is missing.
  RunResult result = pelgrin({"@/proc/loadavg", "-r", "-nlog"});
  EXPECT_EQ(result.exit_code, 105);
  std::string log = read_file("log");
  EXPECT_EQ(log.substr(log.find("\r\n") + 2),
            "pelgrin: Can't delete file /proc/loadavg\r\n");
}

TEST_F(PelgrinPosixTest, LocAndMoveOnlyRequestsWithTheDefaultMoveCommand) {
  write_file("in/local.TIC", "file echo");
  write_file("in/raw.OUT", "raw packet");
  write_file("hobrun.bat",
             "pelgrin in/local out/local.tic TIC # loc\r\n"
             "pelgrin in/raw out/n out/n.OUT g\r\n");  // no in/raw.out
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "bsy_create() at \"out/n.bsy\"\r\n");
  EXPECT_EQ(read_file("log"), "");
  EXPECT_EQ(read_file("out/local.tic"), "file echo");
  EXPECT_EQ(read_file("out/n.OUT"), "raw packet");
  EXPECT_EQ(read_file("out/n.dlo"), "^out/n.OUT\r\n");
  EXPECT_TRUE(fs::is_empty("in"));
  EXPECT_EQ(
      std::distance(fs::directory_iterator("out"), fs::directory_iterator()),
      3);
}

}  // namespace
