// The packer as sysops run it: the built program in a directory of real
// files, with stand-ins for the archivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::config_of;
using pelgrin_testing::kGone;
using pelgrin_testing::kStandInZip;
using pelgrin_testing::kUsage;
using pelgrin_testing::PelgrinPackTest;
using pelgrin_testing::PelgrinTest;
using pelgrin_testing::text_of;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// The packing tests, with the stand-in ZIP, which every system has.
INSTANTIATE_TEST_SUITE_P(StandIn, PelgrinPackTest,
                         testing::Values(kStandInZip));

TEST_F(PelgrinTest, UsageText) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"in/p", "out/n", "out/n.MO0"}}) {
    RunResult result = pelgrin(args);
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.out, kUsage);
  }
}

// "--version" alone is answered before anything else is looked at; beside
// any other argument it is one more word of a direct run, as ever.
TEST_F(PelgrinTest, VersionAnswer) {
  const std::string version =
      std::string("pelgrin ") + nodetools::kVersion + "\r\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } cases[] = {
      {{"--version"}, 0, version},
      {{"--version", "x"}, 101, kUsage},
      {{"x", "--version"}, 101, kUsage},
      {{"--VERSION"}, 101, kUsage},
      {{"-version"}, 101, kUsage},
      // Five words make a request: "--version" is then its packet word.
      {{"--version", "out/n", "out/n.MO0", "#"},
       0,
       "pelgrin: --version.OUT - Not found file to be sent\r\n"},
  };
  for (const Case& c : cases) {
    std::string row;
    for (const std::string& a : c.args) row += " " + a;
    RunResult result = pelgrin(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << row;
    EXPECT_EQ(result.out, c.out) << row;
    EXPECT_EQ(result.err, "") << row;
  }
  // The answer needs no compress.cfg and writes no file.
  fs::remove("compress.cfg");
  fs::remove("E");
  RunResult result = pelgrin({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, version);
  EXPECT_FALSE(exists("E"));
}

TEST_F(PelgrinTest, SwitchesAndTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"@b", "-cone.cfg"},
       "pelgrin: File not found or I/O Error: one.cfg\r\n"},
      {{"@b", "-C", "two.cfg"},
       "pelgrin: File not found or I/O Error: two.cfg\r\n"},
      {{"@b", "-c", "-n"}, "pelgrin: File not found or I/O Error: -n\r\n"},
      {{"@b", "-c1", "-c2"}, "pelgrin: File not found or I/O Error: 2\r\n"},
      {{"@b", "-x", "-", "-xyz", "-cq", "-c"},
       "-x - Wrong switch ignored\r\n- - Wrong switch ignored\r\n"
       "-xyz - Wrong switch ignored\r\n"
       "pelgrin: File not found or I/O Error: q\r\n"},
      {{"@b", "stray", "-rq", "-cq"},
       "pelgrin: File not found or I/O Error: q\r\n"},
  };
  for (const Case& c : cases) {
    RunResult result = pelgrin(c.args);
    EXPECT_EQ(result.exit_code, 101) << c.args.back();
    EXPECT_EQ(result.out, c.out) << c.args.back();
  }
}

TEST_F(PelgrinTest, BatchFileErrors) {
  RunResult result = pelgrin({"@"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(result.out, "pelgrin: File not found or I/O Error: \r\n");

  result = pelgrin({"@missing.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(read_file("log"),
            "pelgrin: File not found or I/O Error: missing.bat\r\n");

  fs::create_directory("dir.bat");  // opens, but cannot be read
  result = pelgrin({"@dir.bat"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(result.out, "pelgrin: File not found or I/O Error: dir.bat\r\n");
}

TEST_F(PelgrinTest, OddBatchInputNeverCrashes) {
  std::string garbage;
  for (int i = 0; i < 20000; ++i)
    garbage.push_back(static_cast<char>(i * 7919 % 256));
  struct Case {
    const char* name;
    std::string bytes;
    int exit_code;
  } cases[] = {
      {"binary garbage", garbage, 102},
      {"line of 10000 characters", std::string(10000, 'x') + "\r\n", 102},
      {"long line in pieces of words",
       std::string(4090, ' ') + "a b c d e f g h i j\r\n", 102},
      {"empty", "", 0},
      // A line of no words after "call" is passed over, in either case.
      {"lone CALL, call and blank lines", "CALL\r\n  \t\r\n\r\ncall \r\n", 0},
      {"Ctrl-Z first",
       "\x1a"
       "a b c d e f g h\r\n",
       0},
      {"NUL bytes", std::string("pelgrin\0in/p out/n out/n.MO0 #\r\n", 33),
       102},
      // What a power cut leaves of an append: zero bytes, maybe behind the
      // start of a line cut short, and maybe a line written after them.
      {"zero bytes", std::string(100, '\0'), 0},
      {"a line cut short by zero bytes, a line after them",
       std::string("p in/q ou\0\0\0CALL\r\n", 18), 0},
  };
  for (const Case& c : cases) {
    write_file("hobrun.bat", c.bytes);
    RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << result.err;
  }
}

// An archiver that fails, whatever it did to the bundle on its way, leaves
// the bundle as it was before the request: the packets that earlier
// requests packed there are not lost, and a bundle it began is removed.
TEST_F(PelgrinTest, AFailedArchiverLeavesBundlePacketAndRequestAsTheyWere) {
  struct Case {
    const char* archiver;
    bool bundle_before;     // a bundle of earlier packets exists
    const char* signature;  // the archiver's, as its bundles begin
  } cases[] = {
      {"FAIL", false, "\xff\xff"},    {"FAIL", true, "\xff\xff"},
      {"KILLED", false, "\xff\xfe"},  {"KILLED", true, "\xff\xfe"},
      {"MISSING", false, "\xff\xfd"}, {"MISSING", true, "\xff\xfd"},
      {"DELETES", true, "\xff\xf0"},  {"TRUNCATES", true, "\xff\xf1"},
      {"REPLACES", true, "\xff\xf2"}, {"REPLACES", false, "\xff\xf2"},
  };
  write_file(
      "compress.cfg",
      config_of(kStandInZip) +
          "Archiver DELETES\r\nAdd fakeprog --damage=delete --exit=2 %a %f\r\n"
          "Ident 0,fff0\r\nEnd\r\n"
          "Archiver TRUNCATES\r\nAdd fakeprog --damage=truncate --signal=9 %a "
          "%f\r\n"
          "Ident 0,fff1\r\nEnd\r\n"
          "Archiver REPLACES\r\nAdd fakeprog --damage=replace --exit=1 %a "
          "%f\r\n"
          "Ident 0,fff2\r\nEnd\r\n");
  for (const Case& c : cases) {
    const std::string earlier = c.signature + std::string(" earlier packets");
    std::string row =
        std::string(c.archiver) +
        (c.bundle_before ? " into an existing bundle" : " into a new one");
    fs::remove_all("out");
    fs::create_directory("out");
    write_file("in/p.OUT", "packet");
    if (c.bundle_before) write_file("out/n.MO0", earlier);
    std::string line =
        std::string("pelgrin in/p out/n out/n.MO0 # ") + c.archiver;
    write_file("hobrun.bat", line + "\r\n");
    RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"),
              "pelgrin: Error packing in/p.PKT to out/n.MO0\r\n")
        << row;
    EXPECT_EQ(read_file("S"), line + " \r\n") << row;
    EXPECT_EQ(read_file("in/p.OUT"), "packet") << row;
    EXPECT_FALSE(exists("in/p.PKT")) << row;
    if (c.bundle_before)
      EXPECT_EQ(read_file("out/n.MO0"), earlier) << row;
    else
      EXPECT_FALSE(exists("out/n.MO0")) << row;
    // Nothing else: no snapshot, no undo record, no flag, no flow file.
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator("out"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    if (c.bundle_before) expected.push_back("n.MO0");
    EXPECT_EQ(names, expected) << row;
    fs::remove("log");
    fs::remove("S");
  }
}

TEST_F(PelgrinTest, EndOfRunMakesTheLeftFileTheNextBatch) {
  struct Case {
    const char* name;
    std::string batch;
    std::vector<std::string> switches;
    const char* left_before;  // the LeftFile that exists before the run
    std::string batch_after;  // the batch file afterwards
  } cases[] = {
      {"empty batch, no LeftFile", "", {}, nullptr, kGone},
      {"empty batch moves s", "", {}, "s", "old s\r\n"},
      {"upper-case request moves S",
       "p in/x out/n out/n.MO0 #\r\n",
       {},
       "S",
       "old S\r\np in/x out/n out/n.MO0 # \r\n"},
      {"busy lower-case request moves s",
       "p in/p out/n out/n.mo0 d\r\n",
       {},
       "s",
       "old s\r\np in/p out/n out/n.mo0 d \r\n"},
      {"-s names one file for both cases",
       "p in/p out/n out/n.mo0 d\r\n",
       {"-sleft"},
       "left",
       "old left\r\np in/p out/n out/n.mo0 d \r\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all("out");
    fs::create_directory("out");
    write_file("out/n.bsy", "");  // the destination is busy
    write_file("in/p.out", "p");
    write_file("in/x.OUT", "x");
    if (c.left_before)
      write_file(c.left_before, std::string("old ") + c.left_before + "\r\n");
    write_file("hobrun.bat", c.batch);
    std::vector<std::string> args = {"@hobrun.bat", "-r", "-nlog"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult result = pelgrin(args);
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), "") << c.name;
    EXPECT_EQ(text_of("hobrun.bat"), c.batch_after) << c.name;
    EXPECT_FALSE(exists("S") || exists("s") || exists("left")) << c.name;
  }
}

TEST_F(PelgrinTest, OwnLinesComeBeforeTheArchiversOutput) {
  expect_own_lines_before("fakeprog --print=said %a %f", "said\n");
}

}  // namespace
