// The packer as sysops run it, with the real archivers: the built program
// in a directory of real files, packing with zip, arj and 7z.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::kZipConfig;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::tool_path;
using testing_support::write_file;

// The real zip, with fakeprog as the stand-in for failing archivers.
class PelgrinZipTest : public pelgrin_testing::PelgrinTest {};

TEST_F(PelgrinZipTest, PacksABatchWithZip) {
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

TEST_F(PelgrinZipTest, DirectRunIsOneRequest) {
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

TEST_F(PelgrinZipTest, WrongLinesAreSkippedAndReported) {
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

TEST_F(PelgrinZipTest, LimitsOfTheArchiverCommandLine) {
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

TEST_F(PelgrinZipTest, PathsLongerThanTheOldBuffersWork) {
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

// Several packers at once on the same destinations: the busy flag keeps
// them apart, so every packet ends up in its bundle exactly once or in a
// LeftFile, and no flag stays behind.
TEST_F(PelgrinZipTest, ConcurrentPackersLoseNothing) {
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

TEST_F(PelgrinZipTest, ALongLineIsReadInPieces) {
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
TEST_F(PelgrinZipTest, ExistingBundlesKeepTheirFormat) {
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
    std::string program = tool_path(c.test[0]);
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

}  // namespace
