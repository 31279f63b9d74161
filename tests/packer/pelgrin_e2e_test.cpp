// The packer as sysops run it: the built program in a directory of real
// files, with stand-ins for the archivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <thread>

#include "common/version.h"
#include "tests/packer/pelgrin_e2e_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::kFakeConfig;
using pelgrin_testing::kUsage;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

class PelgrinTest : public pelgrin_testing::PelgrinRunTest {
 protected:
  void SetUp() override {
    PelgrinRunTest::SetUp();
    write_file("compress.cfg", kFakeConfig);
  }
};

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
      std::string(kFakeConfig) +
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
    std::string batch_after;  // the batch file afterwards; "-" when gone
  } cases[] = {
      {"empty batch, no LeftFile", "", {}, nullptr, "-"},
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
    if (c.batch_after == "-")
      EXPECT_FALSE(exists("hobrun.bat")) << c.name;
    else
      EXPECT_EQ(read_file("hobrun.bat"), c.batch_after) << c.name;
    EXPECT_FALSE(exists("S") || exists("s") || exists("left")) << c.name;
  }
}

TEST_F(PelgrinTest, PacksABatch) {
  write_file("in/00000001.OUT", "PK first packet");
  write_file("in/00000002.out", " second packet");
  write_file("in/00000003.OUT", " third packet");
  const std::string batch =
      "call pelgrin in/00000001 out/00020005 out/00020005.MO0 #\r\n"
      "pelgrin in/00000002 out/00020006 out/00020006.mo0 d ZIP\r\n"
      "pelgrin in/00000003 out/00020005 out/00020005.MO0 ^\r\n";
  write_file("hobrun.bat", batch);
  RunResult result = pelgrin({"@hobrun.bat", "-n", "tossing.log"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out,
            "bsy_create() at \"out/00020005.BSY\"\r\n"
            "bsy_create() at \"out/00020006.bsy\"\r\n"
            "bsy_create() at \"out/00020005.BSY\"\r\n");
  EXPECT_EQ(read_file("out/00020005.MO0"), "PK first packet third packet");
  EXPECT_EQ(read_file("out/00020006.mo0"), " second packet");
  // Listed once, under the flavour of the request that listed it first.
  EXPECT_EQ(read_file("out/00020005.DLO"), "#out/00020005.MO0\r\n");
  EXPECT_EQ(read_file("out/00020006.dlo"), "#out/00020006.mo0\r\n");
  EXPECT_EQ(testing_support::list_dir("in"), std::vector<std::string>{});
  EXPECT_EQ(testing_support::list_dir("out"),
            (std::vector<std::string>{"00020005.DLO", "00020005.MO0",
                                      "00020006.dlo", "00020006.mo0"}));
  EXPECT_FALSE(exists("S") || exists("s") || exists("E") || exists("e"));
  EXPECT_EQ(read_file("tossing.log"), "");
  EXPECT_EQ(read_file("hobrun.bat"), batch);  // kept without -r
}

TEST_F(PelgrinTest, DirectRunIsOneRequest) {
  write_file("in/p.OUT", "packet");
  RunResult result = pelgrin({"in/p", "out/n", "out/n.MO0", "^"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "bsy_create() at \"out/n.BSY\"\r\n");
  EXPECT_EQ(read_file("out/n.MO0"), "packet");
  EXPECT_EQ(read_file("out/n.DLO"), "^out/n.MO0\r\n");
  // A failed request does not change the exit code; the log line begins
  // with argument 0 and the side-file line with it.
  result = pelgrin({"in/p", "out/n", "out/n.MO0", "^"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "pelgrin: in/p.OUT - Not found file to be sent\r\n");
  EXPECT_EQ(read_file("E"), "pelgrin in/p out/n out/n.MO0 ^ \r\n");
}

TEST_F(PelgrinTest, WrongLinesAreSkippedAndReported) {
  write_file("in/p.OUT", "p");
  write_file("S", "left over\r\n");
  write_file("hobrun.bat",
             "\r\n"
             "   \t \r\n"
             "CALL\r\n"
             "pelgrin a b c\r\n"  // too few words
             "call pelgrin in/x out/n out/n.MO0 # ZIP more\r\n"  // too many
             "pelgrin in/p out/n out/n.MO0 #\r\n");
  std::string before = read_file("hobrun.bat");
  RunResult result = pelgrin({"@hobrun.bat", "-r"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(result.out,
            "bsy_create() at \"out/n.BSY\"\r\n"
            "pelgrin: Wrong line in hobrun.bat\r\n");
  EXPECT_EQ(read_file("out/n.MO0"), "p");
  EXPECT_EQ(read_file("hobrun.bat"), before);  // kept despite -r
  EXPECT_EQ(read_file("S"), "left over\r\n");
}

TEST_F(PelgrinTest, LimitsOfTheArchiverCommandLine) {
  std::string dir80 = "in/" + std::string(71, 'd');  // "in/ddd.../p.PKT": 80
  std::string dir81 = dir80 + "e";
  fs::create_directories(dir80);
  fs::create_directories(dir81);
  // Bundles of the stand-in begin as its packets do, with its signature.
  write_file(dir80 + "/p.OUT", "PKx");
  write_file(dir81 + "/p.OUT", "PKx");
  // 21 items, one more than a vector holds: the template is refused.
  std::string words21 = "Archiver W21\r\nAdd fakeprog --append --exit=0 %a %f";
  for (int i = 0; i < 16; ++i) words21 += " -q";
  write_file("compress.cfg", std::string(kFakeConfig) + words21 +
                                 "\r\nIdent 0,fffc\r\nEnd\r\n");
  write_file("hobrun.bat", "p " + dir80 +
                               "/p out/n out/n.MO0 #\r\n"
                               "p " +
                               dir81 +
                               "/p out/n out/n.MO0 #\r\n"
                               "p in/none out/w out/w.MO0 # W21\r\n");
  write_file("in/none.OUT", "y");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file("log"), "pelgrin: Too long path " + dir81 +
                                  "/p.PKT\r\n"
                                  "pelgrin: Error packing " +
                                  dir81 + "/p.PKT to out/n.MO0\r\n");
  EXPECT_EQ(read_file("out/n.MO0"), "PKx");
  EXPECT_EQ(read_file("S"), "p " + dir81 + "/p out/n out/n.MO0 # \r\n");
  EXPECT_EQ(read_file("E"), "p in/none out/w out/w.MO0 # W21 \r\n");
  EXPECT_EQ(read_file(dir81 + "/p.OUT"), "PKx");
  EXPECT_EQ(read_file("in/none.OUT"), "y");
}

TEST_F(PelgrinTest, PathsLongerThanTheOldBuffersWork) {
  std::string deep = "out/" + std::string(120, 'o');
  fs::create_directories(deep);
  write_file("in/p.OUT", "x");
  write_file("in/q.OUT", "y");
  write_file("hobrun.bat", "p in/p " + deep + "/n out/b.MO0 #\r\n" +
                               "p in/q out/n " + deep + "/n.MO0 #\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0);
  // Busy flag and flow file work at any length; an archiver argument of
  // more than 80 characters is refused with its message, never cut short.
  EXPECT_EQ(read_file("out/b.MO0"), "x");
  EXPECT_EQ(read_file(deep + "/n.DLO"), "#out/b.MO0\r\n");
  EXPECT_EQ(read_file("log"), "pelgrin: Too long path " + deep +
                                  "/n.MO0\r\n"
                                  "pelgrin: Error packing in/q.PKT to " +
                                  deep + "/n.MO0\r\n");
  EXPECT_EQ(read_file("S"), "p in/q out/n " + deep + "/n.MO0 # \r\n");
  EXPECT_EQ(read_file("in/q.OUT"), "y");
  EXPECT_EQ(testing_support::list_dir(deep), std::vector<std::string>{"n.DLO"});
}

TEST_F(PelgrinTest, ALongLineIsReadInPieces) {
  write_file("in/p.OUT", "p");
  // The first 4095 characters are one line of one word (a wrong line); the
  // rest of the line is read as a request of its own.
  write_file("hobrun.bat",
             std::string(4095, 'x') + "pelgrin in/p out/n out/n.MO0 #\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(read_file("log"), "pelgrin: Wrong line in hobrun.bat\r\n");
  EXPECT_EQ(read_file("out/n.MO0"), "p");
}

// Standard output is a pipe here, so the packer's own lines must be written
// out before an archiver starts and writes there.
TEST_F(PelgrinTest, OwnLinesComeBeforeTheArchiversOutput) {
  write_file("compress.cfg",
             "Archiver ECHO\r\nAdd fakeprog --print=said %a %f\r\n"
             "Ident 0,ffff\r\nEnd\r\n");
  write_file("in/p.OUT", "p");
  write_file("hobrun.bat",
             "p in/x out/n out/n.MO0 # ECHO\r\n"
             "p in/p out/n out/n.MO0 # ECHO\r\n");
  RunResult result = pelgrin({"@hobrun.bat"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "pelgrin: in/x.OUT - Not found file to be sent\r\n"
            "bsy_create() at \"out/n.BSY\"\r\n"
            "said\n");
}

// Several packers at once on the same destinations: the busy flag keeps
// them apart, so every packet ends up in its bundle exactly once or in a
// LeftFile, and no flag stays behind.
TEST_F(PelgrinTest, ConcurrentPackersLoseNothing) {
  const int kPackers = 4;
  const int kRequests = 40;
  const int kDestinations = 3;
  for (int p = 0; p < kPackers; ++p) {
    std::string batch;
    for (int r = 0; r < kRequests; ++r) {
      std::string packet = "in/" + std::to_string(p) + "_" + std::to_string(r);
      std::string dest = "out/d" + std::to_string(r % kDestinations);
      // With the stand-in's signature, so that a bundle begun by one
      // packer is extended by the others.
      write_file(packet + ".OUT", "PK<" + packet + ">");
      batch += "pelgrin " + packet + " " + dest + " " + dest + ".MO0 #\r\n";
    }
    write_file("batch" + std::to_string(p), batch);
  }
  std::vector<std::thread> threads;
  std::vector<RunResult> results(kPackers);
  for (int p = 0; p < kPackers; ++p)
    threads.emplace_back([&, p] {
      std::string id = std::to_string(p);
      results[p] =
          pelgrin({"@batch" + id, "-sleft" + id, "-eerror" + id, "-nlog" + id});
    });
  for (std::thread& t : threads) t.join();

  std::string stored, left;
  for (int d = 0; d < kDestinations; ++d) {
    std::string dest = "out/d" + std::to_string(d);
    if (exists(dest + ".MO0")) {
      stored += read_file(dest + ".MO0");
      EXPECT_EQ(read_file(dest + ".DLO"), "#" + dest + ".MO0\r\n");
    }
  }
  for (int p = 0; p < kPackers; ++p) {
    EXPECT_EQ(results[p].exit_code, 0);
    EXPECT_EQ(read_file("log" + std::to_string(p)), "");
    EXPECT_FALSE(exists("error" + std::to_string(p)));
    left += read_file("left" + std::to_string(p));
  }
  for (int p = 0; p < kPackers; ++p)
    for (int r = 0; r < kRequests; ++r) {
      std::string name = std::to_string(p) + "_" + std::to_string(r);
      std::size_t in_bundle = 0;
      for (std::size_t at = stored.find("<in/" + name + ">");
           at != std::string::npos;
           at = stored.find("<in/" + name + ">", at + 1))
        ++in_bundle;
      bool in_left = left.find("in/" + name + " ") != std::string::npos;
      bool still_there = exists("in/" + name + ".OUT");
      EXPECT_TRUE((in_bundle == 1 && !in_left && !still_there) ||
                  (in_bundle == 0 && in_left && still_there))
          << name << " in bundle " << in_bundle << " left " << in_left;
    }
  for (auto& entry : fs::directory_iterator("out")) {
    std::string ext = entry.path().extension().string();
    EXPECT_TRUE(ext == ".MO0" || ext == ".DLO") << entry.path();
  }
}

}  // namespace
