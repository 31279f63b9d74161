// The packer with the real zip, where only POSIX can stage the situation:
// bundles of one node in both letter cases, file operations failed by the
// preloaded fault shim, and an archiver directory that holds a link to zip.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::zip_names;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// The real zip, with fakeprog as the stand-in for failing archivers.
class PelgrinZipPosixTest : public pelgrin_testing::PelgrinTest {
 protected:
  void SetUp() override {
    PelgrinTest::SetUp();
    write_file("compress.cfg",
               pelgrin_testing::config_of(pelgrin_testing::kRealZip));
  }
};

// The names of one letter case are other files than those of the other:
// a node's upper- and lower-case requests pack into two bundles, listed in
// two flow files, each under its own busy flag.
TEST_F(PelgrinZipPosixTest, EachLetterCaseOfANodeHasItsOwnBundle) {
  struct Case {
    const char* packet;
    const char* line;
    const char* bundle;
    const char* names;  // in the bundle
    const char* flow_file;
  } cases[] = {
      {"in/00000001.OUT", "call pelgrin in/00000001 out/n out/n.MO0 #",
       "out/n.MO0", "00000001.PKT\n", "out/n.DLO"},
      {"in/00000002.out", "pelgrin in/00000002 out/n out/n.mo0 d ZIP",
       "out/n.mo0", "00000002.pkt\n", "out/n.dlo"},
  };
  std::string batch;
  for (const Case& c : cases) {
    write_file(c.packet, "packet");
    batch += c.line + std::string("\r\n");
  }
  write_file("hobrun.bat", batch);
  RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out,
            "bsy_create() at \"out/n.BSY\"\r\n"
            "bsy_create() at \"out/n.bsy\"\r\n");
  for (const Case& c : cases) {
    EXPECT_EQ(zip_names(c.bundle), c.names) << c.bundle;
    EXPECT_EQ(read_file(c.flow_file), "#" + std::string(c.bundle) + "\r\n")
        << c.bundle;
  }
  EXPECT_TRUE(fs::is_empty("in"));
  EXPECT_EQ(read_file("log"), "");
  EXPECT_FALSE(exists("S") || exists("s"));
}

// A request that cannot be recorded where it belongs (a full disk, a write
// or close that fails) is never reported as done: the run ends with 103,
// and a -r run keeps its batch file as it is, so the next run tries every
// request again.
TEST_F(PelgrinZipPosixTest, ARequestThatCannotBeRecordedKeepsTheBatchFile) {
  struct Case {
    const char* rules;
    bool busy;  // the destination is held by another program
    std::string log;
    const char* side_file;  // where the request stands afterwards
    bool packet_packed;
  } cases[] = {
      {"write:ENOSPC:S", true,
       "pelgrin: Can't append line p in/a out/n out/n.MO0 # to S\r\n", nullptr,
       false},
      {"open:EACCES:S", true,
       "pelgrin: Can't append line p in/a out/n out/n.MO0 # to S\r\n", nullptr,
       false},
      {"close:EIO:S", true,
       "pelgrin: Can't append line p in/a out/n out/n.MO0 # to S\r\n", nullptr,
       false},
      // Packed, but the flow file cannot list the bundle: the packet goes
      // back, the bundle is removed again, and the request waits in S.
      {"write:ENOSPC:out/n.DLO", false,
       "pelgrin: Can't append line out/n.MO0 to out/n.DLO\r\n", "S", false},
      {"close:EIO:out/n.DLO", false,
       "pelgrin: Can't append line out/n.MO0 to out/n.DLO\r\n", "S", false},
      // A write that fails elsewhere is no request's business.
      {"write:ENOSPC:other", false, "", nullptr, true},
  };
  const std::string batch = "p in/a out/n out/n.MO0 #\r\n";
  for (const Case& c : cases) {
    std::string row = std::string(c.rules) + (c.busy ? ", busy" : "");
    fs::remove_all("out");
    fs::create_directory("out");
    fs::remove("S");
    if (c.busy) write_file("out/n.BSY", "");
    write_file("in/a.OUT", "packet");
    write_file("hobrun.bat", batch);
    RunResult result = testing_support::run(
        PELGRIN_PATH, {"pelgrin", "@hobrun.bat", "-r", "-nlog"}, ".",
        testing_support::fault_shim_env(c.rules));
    std::string log = read_file("log");
    fs::remove("log");
    if (c.packet_packed) {
      EXPECT_EQ(result.exit_code, 0) << row << result.err;
      EXPECT_EQ(log, "") << row;
      EXPECT_FALSE(exists("hobrun.bat")) << row;
      EXPECT_EQ(zip_names("out/n.MO0"), "a.PKT\n") << row;
      continue;
    }
    EXPECT_EQ(result.exit_code, 103) << row << result.err;
    EXPECT_EQ(log, c.log +
                       "pelgrin: Batch file hobrun.bat kept: a request "
                       "could not be recorded\r\n")
        << row;
    EXPECT_EQ(read_file("hobrun.bat"), batch) << row;
    EXPECT_EQ(read_file("in/a.OUT"), "packet") << row;
    EXPECT_FALSE(exists("in/a.PKT")) << row;
    if (c.side_file) {
      EXPECT_EQ(read_file(c.side_file), "p in/a out/n out/n.MO0 # \r\n") << row;
    }
    std::vector<std::string> left = testing_support::list_dir("out");
    std::vector<std::string> expected;
    if (c.busy) expected.push_back("n.BSY");
    // A flow file whose write failed is empty and goes; one whose close
    // failed holds the line, which lists the bundle no more.
    if (std::string(c.rules) == "close:EIO:out/n.DLO")
      expected.push_back("n.DLO");
    EXPECT_EQ(left, expected) << row;
  }
}

// The undo of a pack is made before the archiver runs: a record, and a
// snapshot of an existing bundle. One that cannot be made whole (a close
// fails) means no pack: the request waits in the LeftFile and nothing of
// the undo stays. An undo that cannot put the bundle back keeps its record,
// its snapshot and the packet's temporary name for the next run to try
// again, and the run ends with 103. The bundle before, when there is one,
// has the signature of the stand-in FAIL.
TEST_F(PelgrinZipPosixTest, AnUndoThatCannotBeMadeOrDoneKeepsTheRequest) {
  const std::string bundle = "\xff\xff earlier packets";
  const std::string line = "p in/a out/n out/n.MO0 #";
  struct Case {
    const char* rules;
    bool bundle_before;
    int exit_code;
    std::string log;
    const char* packet;  // where the packet is afterwards
    std::vector<std::string> out_after;
  } cases[] = {
      {"close:EIO:out/n.undo",
       false,
       0,
       "pelgrin: Can't write file out/n.undo: Input/output error\r\n",
       "in/a.OUT",
       {}},
      {"close:EIO:out/n.undo",
       true,
       0,
       "pelgrin: Can't write file out/n.undo: Input/output error\r\n",
       "in/a.OUT",
       {"n.MO0"}},
      {"close:EIO:out/n.snapshot",
       true,
       0,
       "pelgrin: Can't copy file out/n.MO0 to out/n.snapshot: Input/output "
       "error\r\n",
       "in/a.OUT",
       {"n.MO0"}},
      // FAIL fails, and the snapshot cannot be renamed over the bundle.
      {"rename:EIO:out/n.snapshot",
       true,
       103,
       "pelgrin: Can't restore out/n.MO0 from out/n.snapshot: Input/output "
       "error\r\n"
       "pelgrin: Error packing in/a.PKT to out/n.MO0\r\n",
       "in/a.PKT",
       {"n.MO0", "n.snapshot", "n.undo"}},
  };
  for (const Case& c : cases) {
    std::string row = std::string(c.rules) +
                      (c.bundle_before ? ", existing bundle" : ", new bundle");
    remove_all_in("in");
    remove_all_in("out");
    for (const char* name : {"S", "E", "log"}) fs::remove(name);
    if (c.bundle_before) write_file("out/n.MO0", bundle);
    write_file("in/a.OUT", "packet");
    write_file("hobrun.bat", line + "\r\n");
    RunResult result =
        testing_support::run(PELGRIN_PATH, {"pelgrin", "@hobrun.bat", "-nlog"},
                             ".", testing_support::fault_shim_env(c.rules));
    EXPECT_EQ(result.exit_code, c.exit_code) << row << result.err;
    EXPECT_EQ(read_file("log"), c.log) << row;
    EXPECT_EQ(read_file("S"), line + " \r\n") << row;
    EXPECT_FALSE(exists("E")) << row;
    EXPECT_EQ(testing_support::list_dir("in"),
              std::vector<std::string>{fs::path(c.packet).filename().string()})
        << row;
    EXPECT_EQ(read_file(c.packet), "packet") << row;
    EXPECT_EQ(testing_support::list_dir("out"), c.out_after) << row;
    if (c.bundle_before) {
      EXPECT_EQ(read_file("out/n.MO0"), bundle) << row;
    }
    if (c.exit_code != 0) {
      // What the failed undo kept is the next run's to put back.
      EXPECT_EQ(read_file("out/n.snapshot"), bundle) << row;
      EXPECT_EQ(read_file("out/n.undo"),
                "out/n.MO0\nin/a.OUT\nin/a.PKT\nexisting\n0 # out/n.DLO\n")
          << row;
    }
  }
}

TEST_F(PelgrinZipPosixTest, ArchiverDirectoryReplacesThePathSearch) {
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
