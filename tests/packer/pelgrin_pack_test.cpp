// The packer packing as sysops run it, once with the stand-in ZIP and once
// with the real zip: the tests are built into each test binary, which
// instantiates them with the archiver it may rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::packet_text;
using pelgrin_testing::PelgrinPackTest;
using pelgrin_testing::write_packet;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;
using Names = std::vector<std::string>;

TEST_P(PelgrinPackTest, PacksABatch) {
  write_packet("in/00000001.OUT");
  write_packet("in/00000002.out");
  write_packet("in/00000003.OUT");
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
  EXPECT_EQ(packed_names("out/00020005.MO0"), "00000001.PKT\n00000003.PKT\n");
  EXPECT_EQ(packed_names("out/00020006.mo0"), "00000002.pkt\n");
  // Listed once, under the flavour of the request that listed it first.
  EXPECT_EQ(read_file("out/00020005.DLO"), "#out/00020005.MO0\r\n");
  EXPECT_EQ(read_file("out/00020006.dlo"), "#out/00020006.mo0\r\n");
  EXPECT_EQ(testing_support::list_dir("in"), Names{});
  EXPECT_EQ(
      testing_support::list_dir("out"),
      (Names{"00020005.DLO", "00020005.MO0", "00020006.dlo", "00020006.mo0"}));
  EXPECT_FALSE(exists("S") || exists("s") || exists("E") || exists("e"));
  EXPECT_EQ(read_file("tossing.log"), "");
  EXPECT_EQ(read_file("hobrun.bat"), batch);  // kept without -r
}

TEST_P(PelgrinPackTest, DirectRunIsOneRequest) {
  write_packet("in/p.OUT");
  RunResult result = pelgrin({"in/p", "out/n", "out/n.MO0", "^"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "bsy_create() at \"out/n.BSY\"\r\n");
  EXPECT_EQ(packed_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("out/n.DLO"), "^out/n.MO0\r\n");
  // A failed request does not change the exit code; the log line begins
  // with argument 0 and the side-file line with it.
  result = pelgrin({"in/p", "out/n", "out/n.MO0", "^"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "pelgrin: in/p.OUT - Not found file to be sent\r\n");
  EXPECT_EQ(read_file("E"), "pelgrin in/p out/n out/n.MO0 ^ \r\n");
}

TEST_P(PelgrinPackTest, WrongLinesAreSkippedAndReported) {
  write_packet("in/p.OUT");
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
  EXPECT_EQ(packed_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("hobrun.bat"), before);  // kept despite -r
  EXPECT_EQ(read_file("S"), "left over\r\n");
}

TEST_P(PelgrinPackTest, LimitsOfTheArchiverCommandLine) {
  std::string dir80 = "in/" + std::string(71, 'd');  // "in/ddd.../p.PKT": 80
  std::string dir81 = dir80 + "e";
  fs::create_directories(dir80);
  fs::create_directories(dir81);
  write_packet(dir80 + "/p.OUT");
  write_packet(dir81 + "/p.OUT");
  // 21 items, one more than a vector holds: the template is refused.
  std::string add = GetParam().command;
  while (std::count(add.begin(), add.end(), ' ') < 20) add += " -q";
  write_file("compress.cfg", read_file("compress.cfg") +
                                 "Archiver W21\r\nAdd " + add +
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
  EXPECT_EQ(packed_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("S"), "p " + dir81 + "/p out/n out/n.MO0 # \r\n");
  EXPECT_EQ(read_file("E"), "p in/none out/w out/w.MO0 # W21 \r\n");
  EXPECT_EQ(read_file(dir81 + "/p.OUT"), packet_text(dir81 + "/p.OUT"));
  EXPECT_EQ(read_file("in/none.OUT"), "y");
}

TEST_P(PelgrinPackTest, PathsLongerThanTheOldBuffersWork) {
  std::string deep = "out/" + std::string(120, 'o');
  fs::create_directories(deep);
  write_packet("in/p.OUT");
  write_packet("in/q.OUT");
  write_file("hobrun.bat", "p in/p " + deep + "/n out/b.MO0 #\r\n" +
                               "p in/q out/n " + deep + "/n.MO0 #\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0);
  // Busy flag and flow file work at any length; an archiver argument of
  // more than 80 characters is refused with its message, never cut short.
  EXPECT_EQ(packed_names("out/b.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file(deep + "/n.DLO"), "#out/b.MO0\r\n");
  EXPECT_EQ(read_file("log"), "pelgrin: Too long path " + deep +
                                  "/n.MO0\r\n"
                                  "pelgrin: Error packing in/q.PKT to " +
                                  deep + "/n.MO0\r\n");
  EXPECT_EQ(read_file("S"), "p in/q out/n " + deep + "/n.MO0 # \r\n");
  EXPECT_EQ(read_file("in/q.OUT"), packet_text("in/q.OUT"));
  EXPECT_EQ(testing_support::list_dir(deep), Names{"n.DLO"});
}

TEST_P(PelgrinPackTest, ALongLineIsReadInPieces) {
  write_packet("in/p.OUT");
  // The first 4095 characters are one line of one word (a wrong line); the
  // rest of the line is read as a request of its own.
  write_file("hobrun.bat",
             std::string(4095, 'x') + "pelgrin in/p out/n out/n.MO0 #\r\n");
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 102);
  EXPECT_EQ(read_file("log"), "pelgrin: Wrong line in hobrun.bat\r\n");
  EXPECT_EQ(packed_names("out/n.MO0"), "p.PKT\n");
}

// Several packers at once on the same destinations: the busy flag keeps
// them apart, so every packet ends up in its bundle exactly once or in a
// LeftFile, no packer says a word, and no flag stays behind.
TEST_P(PelgrinPackTest, ConcurrentPackersLoseNothing) {
  struct Case {
    const char* name;
    int packers;
    int destinations;
  } cases[] = {
      {"four packers, three destinations", 4, 3},
      // Whoever loses the race for the flag meets a flag held by another
      // program, even when the winner took the loser's own temporary file.
      {"six packers racing for one flag", 6, 1},
  };
  const int kRequests = 40;
  for (const Case& c : cases) {
    remove_all_in("in");
    remove_all_in("out");
    for (int p = 0; p < c.packers; ++p) {
      std::string id = std::to_string(p);
      for (const char* name : {"left", "error", "log"}) fs::remove(name + id);
      std::string batch;
      for (int r = 0; r < kRequests; ++r) {
        std::string packet = "in/" + id + "_" + std::to_string(r);
        std::string dest = "out/d" + std::to_string(r % c.destinations);
        write_packet(packet + ".OUT");
        batch += "pelgrin " + packet + " " + dest + " " + dest + ".MO0 #\r\n";
      }
      write_file("batch" + id, batch);
    }
    std::vector<std::thread> threads;
    std::vector<RunResult> results(c.packers);
    for (int p = 0; p < c.packers; ++p)
      threads.emplace_back([&, p] {
        std::string id = std::to_string(p);
        results[p] = pelgrin(
            {"@batch" + id, "-sleft" + id, "-eerror" + id, "-nlog" + id});
      });
    for (std::thread& t : threads) t.join();

    std::string stored, left;
    for (int d = 0; d < c.destinations; ++d) {
      std::string dest = "out/d" + std::to_string(d);
      if (exists(dest + ".MO0")) {
        stored += packed_names(dest + ".MO0");
        EXPECT_EQ(read_file(dest + ".DLO"), "#" + dest + ".MO0\r\n") << c.name;
      }
    }
    for (int p = 0; p < c.packers; ++p) {
      std::string id = std::to_string(p);
      EXPECT_EQ(results[p].exit_code, 0) << c.name << ", packer " << id;
      EXPECT_EQ(read_file("log" + id), "") << c.name << ", packer " << id;
      EXPECT_FALSE(exists("error" + id)) << c.name << ", packer " << id;
      left += read_file("left" + id);
    }
    for (int p = 0; p < c.packers; ++p)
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
            << c.name << ": " << name << " in bundle " << in_bundle << " left "
            << in_left;
      }
    // No flag, temporary flag name, undo record or snapshot, and no packet
    // under its temporary name.
    for (auto& entry : fs::directory_iterator("out")) {
      std::string ext = entry.path().extension().string();
      EXPECT_TRUE(ext == ".MO0" || ext == ".DLO") << c.name << entry.path();
    }
    for (auto& entry : fs::directory_iterator("in"))
      EXPECT_EQ(entry.path().extension(), ".OUT") << c.name << entry.path();
  }
}

}  // namespace
