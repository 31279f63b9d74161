// The packer as sysops run it on Windows: names that ignore letter case,
// backslash paths, batch files as archivers, "move /Y" as the move command
// and Ctrl+C from the console.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/background.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::config_of;
using testing_support::Background;
using testing_support::exists;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;
using Names = std::vector<std::string>;

// Stand-ins written as batch files, which the system runs through its
// command interpreter: BAT appends the file to the bundle by fakeprog,
// BATFAIL ends with exit code 5. HOLD damages the bundle and then runs
// until it is ended, after making the file "started".
const char kWin32StandIns[] =
    "Archiver BAT\r\n"
    "Add arcbat %a %f\r\n"
    "Ident 0,4241\r\n"
    "End\r\n"
    "Archiver BATFAIL\r\n"
    "Add failbat %a %f\r\n"
    "Ident 0,fffb\r\n"
    "End\r\n"
    "Archiver HOLD\r\n"
    "Add fakeprog --damage=truncate --hold=started %a %f\r\n"
    "Ident 0,fff9\r\n"
    "End\r\n";

class PelgrinWin32Test : public pelgrin_testing::PelgrinTest {
 protected:
  void SetUp() override {
    PelgrinTest::SetUp();
    write_file("compress.cfg",
               config_of(pelgrin_testing::kStandInZip) + kWin32StandIns);
    write_file("arcbat.bat",
               "@fakeprog --append %1 %2\r\n@exit /b %errorlevel%\r\n");
    write_file("failbat.bat", "@exit /b 5\r\n");
  }
};

TEST_F(PelgrinWin32Test, BatchFilesAreArchivers) {
  write_file("in/a.OUT", "BA first");
  write_file("in/b.OUT", " second");
  write_file("in/c.OUT", "third");
  write_file("hobrun.bat",
             "p in/a out/n out/n.MO0 # BAT\r\n"
             "p in/b out/n out/n.MO0 # ZIP\r\n"
             "p in/c out/k out/k.MO0 # BATFAIL\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  // The bundle's signature chooses BAT for the second packet too.
  EXPECT_EQ(read_file("out/n.MO0"), "BA first second");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n");
  EXPECT_EQ(read_file("log"),
            "pelgrin: Error packing in/c.PKT to out/k.MO0\r\n");
  EXPECT_EQ(read_file("S"), "p in/c out/k out/k.MO0 # BATFAIL \r\n");
  EXPECT_EQ(read_file("in/c.OUT"), "third");
  EXPECT_EQ(list_dir("in"), Names{"c.OUT"});
  EXPECT_EQ(list_dir("out"), (Names{"n.DLO", "n.MO0"}));
}

TEST_F(PelgrinWin32Test, BackslashPaths) {
  write_file("in/p.OUT", "PK packet");
  RunResult result = pelgrin({"in\\p", "out\\n", "out\\n.MO0", "#"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "bsy_create() at \"out\\n.BSY\"\r\n");
  EXPECT_EQ(read_file("out/n.MO0"), "PK packet");
  EXPECT_EQ(read_file("out/n.DLO"), "#out\\n.MO0\r\n");
  EXPECT_EQ(list_dir("in"), Names{});
  EXPECT_EQ(list_dir("out"), (Names{"n.DLO", "n.MO0"}));
}

// NODE.BSY and node.bsy are one file: a mailer's flag under either
// spelling keeps the packer off, the packer's own flag is one file, and the
// trace names it once.
TEST_F(PelgrinWin32Test, OneBusyFlagForBothSpellings) {
  write_file("in/a.OUT", "PK a");
  write_file("in/b.out", "PK b");
  write_file("out/k.bsy", "");  // the mailer's, in lower case
  write_file("hobrun.bat",
             "p in/a out/k out/k.MO0 #\r\n"
             "p in/b out/n out/n.mo0 d\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "bsy_create() at \"out/k.BSY\"\r\n"
            "bsy_create() at \"out/n.bsy\"\r\n");
  EXPECT_EQ(read_file("log"), "");
  EXPECT_EQ(read_file("S"), "p in/a out/k out/k.MO0 # \r\n");
  EXPECT_EQ(read_file("out/n.mo0"), "PK b");
  EXPECT_EQ(list_dir("out"), (Names{"k.bsy", "n.dlo", "n.mo0"}));
  EXPECT_EQ(list_dir("in"), Names{"a.OUT"});
}

// S and s are one file: requests of both letter cases are left in it, and
// the end of the run makes it the next batch file in the order they came.
TEST_F(PelgrinWin32Test, OneLeftFileForSAndS) {
  write_file("out/n.BSY", "");
  write_file("in/a.OUT", "a");
  write_file("in/b.out", "b");
  write_file("s", "p in/old out/n out/n.MO0 # \r\n");
  write_file("hobrun.bat",
             "p in/a out/n out/n.MO0 #\r\n"
             "p in/b out/n out/n.mo0 d\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-r", "-nlog"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(read_file("log"), "");
  EXPECT_EQ(read_file("hobrun.bat"),
            "p in/old out/n out/n.MO0 # \r\n"
            "p in/a out/n out/n.MO0 # \r\n"
            "p in/b out/n out/n.mo0 d \r\n");
  EXPECT_FALSE(exists("S"));
  EXPECT_FALSE(exists("hobrun.bat.taken"));
}

// "move /Y", the default, and any spelling of it, is done in-process: a LOC
// request, a move-only request and the end of a -r run move their files.
TEST_F(PelgrinWin32Test, MoveCommandOfTheInterpreter) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
  } cases[] = {
      {"default", {}},
      {"spelled out", {"-m", "move /Y"}},
      {"glued to the switch", {"-mMOVE /y"}},
      {"without a switch of its own", {"-mmove"}},
  };
  for (const Case& c : cases) {
    for (const char* dir : {"in", "out", "local"}) {
      fs::remove_all(dir);
      fs::create_directory(dir);
    }
    fs::remove("log");
    write_file("in/local.TIC", "file echo");
    write_file("in/raw.ORG", "raw packet");
    write_file("out/k.BSY", "");  // k is busy: its request is left for later
    write_file("in/k.OUT", "packet");
    write_file("hobrun.bat",
               "pelgrin in\\local local TIC # loc\r\n"
               "pelgrin in/raw out/n out/n.ORG g\r\n"
               "pelgrin in/k out/k out/k.MO0 #\r\n");
    std::vector<std::string> args = {"@hobrun.bat", "-r", "-nlog"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult result = pelgrin(args);
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), "") << c.name;
    // Into the directory under its own name.
    EXPECT_EQ(read_file("local/local.TIC"), "file echo") << c.name;
    EXPECT_EQ(read_file("out/n.ORG"), "raw packet") << c.name;
    EXPECT_EQ(read_file("out/n.dlo"), "^out/n.ORG\r\n") << c.name;
    EXPECT_EQ(list_dir("in"), Names{"k.OUT"}) << c.name;
    // S was moved onto the batch file.
    EXPECT_EQ(read_file("hobrun.bat"), "pelgrin in/k out/k out/k.MO0 # \r\n")
        << c.name;
    EXPECT_FALSE(exists("S")) << c.name;
  }
}

// A move never replaces a file that holds something, "move /Y" or not.
TEST_F(PelgrinWin32Test, InterpreterMoveKeepsAFileWithContent) {
  write_file("in/local.TIC", "file echo");
  write_file("out/local.tic", "not yet sent");
  write_file("hobrun.bat", "pelgrin in/local out/local.tic TIC # LOC\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file("log"), "pelgrin: File exists: out/local.tic\r\n");
  EXPECT_EQ(read_file("E"), "pelgrin in/local out/local.tic TIC # LOC \r\n");
  EXPECT_EQ(read_file("out/local.tic"), "not yet sent");
  EXPECT_EQ(read_file("in/local.TIC"), "file echo");
}

// Ctrl+C while the archiver runs acts as SIGINT does on POSIX: the
// archiver is ended, the request undone and kept, no later request
// started, and the run ends with 130.
TEST_F(PelgrinWin32Test, CtrlCUndoesTheRequestAndKeepsTheRest) {
  const std::string batch =
      "p in/a out/m out/m.MO0 #\r\n"
      "p in/b out/n out/n.MO0 # HOLD\r\n"
      "p in/c out/m out/m.MO0 #\r\n";
  const std::string held_bundle = "\xff\xf9 earlier packets";
  for (bool rename_left : {false, true}) {
    const char* row = rename_left ? "with -r" : "without -r";
    for (const char* dir : {"in", "out"}) {
      fs::remove_all(dir);
      fs::create_directory(dir);
    }
    for (const char* name : {"S", "log", "started", "hobrun.bat.progress"})
      fs::remove(name);
    write_file("in/a.OUT", "PK first packet");
    write_file("in/b.OUT", "second packet");
    write_file("in/c.OUT", "PK third packet");
    write_file("out/n.MO0", held_bundle);
    write_file("hobrun.bat", batch);
    std::vector<std::string> args = {"pelgrin", "@hobrun.bat", "-nlog"};
    if (rename_left) args.push_back("-r");

    Background run;
    ASSERT_TRUE(run.start(PELGRIN_PATH, args, "stdout", "stderr")) << row;
    ASSERT_TRUE(run.wait_for_file("started")) << row;
    ASSERT_TRUE(run.signal(SIGINT)) << row;
    EXPECT_EQ(run.wait(), 128 + SIGINT) << row;

    EXPECT_EQ(read_file("stdout"),
              "bsy_create() at \"out/m.BSY\"\r\n"
              "bsy_create() at \"out/n.BSY\"\r\n")
        << row;
    EXPECT_EQ(read_file("log"),
              "pelgrin: Error packing in/b.PKT to out/n.MO0\r\n")
        << row;
    EXPECT_EQ(read_file("out/m.MO0"), "PK first packet") << row;
    EXPECT_EQ(read_file("out/n.MO0"), held_bundle) << row;
    EXPECT_EQ(read_file("in/b.OUT"), "second packet") << row;
    EXPECT_EQ(read_file("in/c.OUT"), "PK third packet") << row;
    EXPECT_EQ(list_dir("out"), (Names{"m.DLO", "m.MO0", "n.MO0"})) << row;
    const std::string interrupted = "p in/b out/n out/n.MO0 # HOLD \r\n";
    if (rename_left) {
      EXPECT_EQ(read_file("hobrun.bat"),
                interrupted + "p in/c out/m out/m.MO0 # \r\n")
          << row;
      EXPECT_FALSE(exists("S")) << row;
    } else {
      EXPECT_EQ(read_file("hobrun.bat"), batch) << row;
      EXPECT_EQ(read_file("S"), interrupted) << row;
      // The next run goes on where this one stopped.
      EXPECT_TRUE(exists("hobrun.bat.progress")) << row;
    }
  }
}

// The usage and the log lines on standard output end in CR LF: the C
// runtime adds no CR of its own.
TEST_F(PelgrinWin32Test, StandardOutputIsTranslatedOnce) {
  RunResult usage = pelgrin({});
  EXPECT_EQ(usage.out, pelgrin_testing::kUsage);
  EXPECT_EQ(usage.out.find("\r\r"), std::string::npos);
  RunResult missing = pelgrin({"in/x", "out/n", "out/n.MO0", "#"});
  EXPECT_EQ(missing.out, "pelgrin: in/x.OUT - Not found file to be sent\r\n");
}

}  // namespace
