// The packer as sysops run it: the built program in a directory of real
// files, with the real zip archiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

const char kZipConfig[] =
    "; zip and two stand-ins\r\n"
    "Archiver ZIP\r\n"
    "Add zip -j -q %a %f\r\n"
    "Ident -22,504b0506\r\n"
    "End\r\n"
    "Archiver FAIL\r\n"
    "Add fakeprog --exit=1 %a %f\r\n"
    "Ident 0,ffff\r\n"
    "End\r\n"
    "Archiver KILLED\r\n"
    "Add fakeprog --signal=9 %a %f\r\n"
    "Ident 0,fffe\r\n"
    "End\r\n"
    "Archiver MISSING\r\n"
    "Add no-such-archiver %a %f\r\n"
    "Ident 0,fffd\r\n"
    "End\r\n";

const char kUsage[] =
    "Pelgrin V03.06. Addition tool for Brenvask V03.06\r\n\r\n"
    "Usage:\r\n"
    "pelgrin @hobrun.bat [switches]\r\n\r\n"
    "Switches (possible space between switch and parameter):\r\n\r\n"
    "-ccompress.cfg\t\tPathname to archivers' config\r\n"
    "-ntossing.log\t\tLogfile (stdout if no switch)\r\n"
    "-mc:\\dos\\move.exe\tDOS command for move files\r\n"
    "-pc:\\arc\\\t\tParanoic Not search executables in PATH)\r\n"
    "-ss\t\t\tAlternate 'left for future lines' file\r\n"
    "-ee\t\t\tAlternate 'error packing lines' file\r\n"
    "-r\t\t\tDelete hobrun.bat, rename s to hobrun.bat on exit\r\n\r\n"
    "Syntax of lines in hobrun.bat see in distributive, pelgrin.bat.\r\n\r\n";

class PelgrinTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::copy_file(FAKEPROG_PATH, "fakeprog");
    fs::create_directories("in");
    fs::create_directories("out");
    write_file("compress.cfg", kZipConfig);
  }
  RunResult pelgrin(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pelgrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(PELGRIN_PATH, argv);
  }
  // The names stored in a zip bundle, one a line.
  std::string zip_names(const std::string& bundle) {
    RunResult listing =
        testing_support::run("/usr/bin/unzip", {"unzip", "-Z1", bundle});
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    return listing.out;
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

TEST_F(PelgrinTest, PacksABatchWithZip) {
  write_file("in/00000001.OUT", "first packet");
  write_file("in/00000002.out", "second packet");
  const std::string batch =
      "call pelgrin in/00000001 out/00020005 out/00020005.MO0 #\r\n"
      "pelgrin in/00000002 out/00020005 out/00020005.mo0 d ZIP\r\n";
  write_file("hobrun.bat", batch);
  RunResult result = pelgrin({"@hobrun.bat", "-n", "tossing.log"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out,
            "bsy_create() at \"out/00020005.BSY\"\r\n"
            "bsy_create() at \"out/00020005.bsy\"\r\n");
  EXPECT_EQ(zip_names("out/00020005.MO0"), "00000001.PKT\n");
  EXPECT_EQ(zip_names("out/00020005.mo0"), "00000002.pkt\n");
  EXPECT_EQ(read_file("out/00020005.DLO"), "#out/00020005.MO0\r\n");
  EXPECT_EQ(read_file("out/00020005.dlo"), "#out/00020005.mo0\r\n");
  EXPECT_TRUE(fs::is_empty("in"));
  EXPECT_FALSE(exists("S"));
  EXPECT_FALSE(exists("s"));
  EXPECT_EQ(read_file("tossing.log"), "");
  EXPECT_EQ(read_file("hobrun.bat"), batch);  // kept without -r
}

TEST_F(PelgrinTest, DirectRunIsOneRequest) {
  write_file("in/p.OUT", "packet");
  RunResult result = pelgrin({"in/p", "out/n", "out/n.MO0", "^"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("out/n.DLO"), "^out/n.MO0\r\n");
  // A failed request does not change the exit code; the log line begins
  // with argument 0 and the side-file line with it.
  result = pelgrin({"in/p", "out/n", "out/n.MO0", "^"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "pelgrin: in/p.OUT - Not found file to be sent\r\n");
  EXPECT_EQ(read_file("E"), "pelgrin in/p out/n out/n.MO0 ^ \r\n");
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
  EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("hobrun.bat"), before);  // kept despite -r
  EXPECT_EQ(read_file("S"), "left over\r\n");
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
      std::string(kZipConfig) +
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

TEST_F(PelgrinTest, LimitsOfTheArchiverCommandLine) {
  std::string dir80 = "in/" + std::string(71, 'd');  // "in/ddd.../p.PKT": 80
  std::string dir81 = dir80 + "e";
  fs::create_directories(dir80);
  fs::create_directories(dir81);
  write_file(dir80 + "/p.OUT", "x");
  write_file(dir81 + "/p.OUT", "x");
  std::string words21 = "Archiver W21\r\nAdd zip -j -q %a %f";
  for (int i = 0; i < 16; ++i) words21 += " -q";
  write_file("compress.cfg",
             std::string(kZipConfig) + words21 + "\r\nIdent 0,fffc\r\nEnd\r\n");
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
  EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("S"), "p " + dir81 + "/p out/n out/n.MO0 # \r\n");
  EXPECT_EQ(read_file("E"), "p in/none out/w out/w.MO0 # W21 \r\n");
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
  EXPECT_EQ(zip_names("out/b.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file(deep + "/n.DLO"), "#out/b.MO0\r\n");
  EXPECT_EQ(read_file("log"), "pelgrin: Too long path " + deep +
                                  "/n.MO0\r\n"
                                  "pelgrin: Error packing in/q.PKT to " +
                                  deep + "/n.MO0\r\n");
  EXPECT_EQ(read_file("S"), "p in/q out/n " + deep + "/n.MO0 # \r\n");
  EXPECT_EQ(read_file("in/q.OUT"), "y");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);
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

TEST_F(PelgrinTest, EndOfRunTakesTheOtherCaseLeftFileAlong) {
  write_file("out/n.BSY", "");
  write_file("in/a.OUT", "a");
  write_file("in/b.out", "b");
  write_file("hobrun.bat",
             "p in/a out/n out/n.MO0 #\r\n"
             "p in/b out/n out/n.mo0 d\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-r"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(read_file("hobrun.bat"),
            "p in/b out/n out/n.mo0 d \r\n"
            "p in/a out/n out/n.MO0 # \r\n");
  EXPECT_FALSE(exists("S"));
  EXPECT_FALSE(exists("s"));
}

TEST_F(PelgrinTest, EndOfRunKeepsAnOtherCaseLeftFileItCannotRead) {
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

// Standard output is a pipe here, so it is fully buffered: the packer's own
// lines must be written out before an archiver starts and writes there.
TEST_F(PelgrinTest, OwnLinesComeBeforeTheArchiversOutput) {
  write_file("compress.cfg",
             "Archiver ECHO\r\nAdd echo said %a %f\r\nIdent 0,ffff\r\nEnd\r\n");
  write_file("in/p.OUT", "p");
  write_file("hobrun.bat",
             "p in/x out/n out/n.MO0 # ECHO\r\n"
             "p in/p out/n out/n.MO0 # ECHO\r\n");
  RunResult result = pelgrin({"@hobrun.bat"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "pelgrin: in/x.OUT - Not found file to be sent\r\n"
            "bsy_create() at \"out/n.BSY\"\r\n"
            "said out/n.MO0 in/p.PKT\n");
}

TEST_F(PelgrinTest, EndOfRunFailures) {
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
      write_file(packet + ".OUT", "packet " + packet);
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
      stored += zip_names(dest + ".MO0");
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
      for (std::size_t at = stored.find(name + ".PKT\n");
           at != std::string::npos; at = stored.find(name + ".PKT\n", at + 1))
        if (at == 0 || stored[at - 1] == '\n') ++in_bundle;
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

TEST_F(PelgrinTest, ALongLineIsReadInPieces) {
  write_file("in/p.OUT", "p");
  // The first 4095 characters are one line of one word (a wrong line); the
  // rest of the line is read as a request of its own.
  write_file("hobrun.bat",
             std::string(4095, 'x') + "pelgrin in/p out/n out/n.MO0 #\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(read_file("log"), "pelgrin: Wrong line in hobrun.bat\r\n");
  EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n");
}

// An existing bundle is extended by the archiver whose format it has, not
// by the one the request names, with the example configuration.
TEST_F(PelgrinTest, ExistingBundlesKeepTheirFormat) {
  fs::copy_file(EXAMPLES_DIR "/compress.cfg", "compress.cfg",
                fs::copy_options::overwrite_existing);
  struct Case {
    const char* archiver;
    std::vector<std::string>
        test;  // checks the archive, exit code 0 when sound
    std::vector<std::string> list;  // prints the stored names
    std::string first, second;      // the names as the archiver stores them
  } cases[] = {
      {"ARJ",
       {"arj", "t", "out/n.MO0"},
       {"arj", "l", "out/n.MO0"},
       "a.PKT",
       "b.PKT"},
      {"7Z",
       {"7z", "t", "out/n.MO0"},
       {"7z", "l", "-ba", "-slt", "out/n.MO0"},
       "Path = in/a.PKT",
       "Path = in/b.PKT"},
  };
  for (const Case& c : cases) {
    fs::remove_all("out");
    fs::create_directory("out");
    write_file("in/a.OUT", "first packet");
    write_file("in/b.OUT", "second packet");
    write_file("hobrun.bat", std::string("p in/a out/n out/n.MO0 # ") +
                                 c.archiver +
                                 "\r\np in/b out/n out/n.MO0 # ZIP\r\n");
    RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << c.archiver;
    EXPECT_EQ(read_file("log"), "") << c.archiver;
    EXPECT_FALSE(exists("E")) << c.archiver;
    EXPECT_FALSE(exists("S")) << c.archiver;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << c.archiver;
    std::string program = std::string("/usr/bin/") + c.test[0];
    RunResult test = testing_support::run(program, c.test);
    EXPECT_EQ(test.exit_code, 0) << c.archiver << test.out;
    RunResult list = testing_support::run(program, c.list);
    EXPECT_NE(list.out.find(c.first), std::string::npos)
        << c.archiver << list.out;
    EXPECT_NE(list.out.find(c.second), std::string::npos)
        << c.archiver << list.out;
    EXPECT_TRUE(fs::is_empty("in")) << c.archiver;
  }
}

TEST_F(PelgrinTest, LocAndMoveOnlyRequestsWithTheDefaultMoveCommand) {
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

TEST_F(PelgrinTest, ArchiverDirectoryReplacesThePathSearch) {
  fs::create_directory("arc");
  fs::create_symlink("/usr/bin/zip", "arc/zip");
  write_file("in/p.OUT", "p");
  write_file("in/local.TIC", "t");
  write_file("hobrun.bat",
             "pelgrin in/p out/n out/n.MO0 #\r\n"
             "pelgrin in/local out/local.tic TIC # LOC\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog", "-p", "arc/"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n");
  // No PATH search for the move command either: "mv" is not found.
  EXPECT_EQ(read_file("log"),
            "pelgrin: Can't move file in/local.TIC to out/local.tic\r\n");
  EXPECT_EQ(read_file("E"), "pelgrin in/local out/local.tic TIC # LOC \r\n");
  EXPECT_EQ(read_file("in/local.TIC"), "t");
}

}  // namespace
