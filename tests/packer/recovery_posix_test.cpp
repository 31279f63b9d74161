// What a run killed half-way leaves, and how the next run takes it back:
// no request goes to the ErrorFile for it, and no packet is lost or left
// where no request names it. POSIX: a move-only request here is one whose
// packet has the other letter case's extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "packer/request.h"
#include "tests/packer/request_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using request_testing::Words;
using testing_support::exists;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::write_file;

class RecoveryTest : public request_testing::RequestTest {
 protected:
  // Runs the request as the one a stopped run was doing; returns the log.
  std::string resumed_request(Words words) {
    run_.log.file.open_write("log");
    testing_support::StdoutCapture trace;
    packer::process_line(run_, words, true);
    run_.group.commit();
    trace.take();
    run_.log.file.close();
    return read_file("log");
  }
  void expect_files(const Files& files, const std::string& row) {
    for (const auto& [path, bytes] : files) {
      if (bytes == "-")
        EXPECT_FALSE(exists(path)) << row << ": " << path;
      else
        EXPECT_EQ(read_file(path), bytes) << row << ": " << path;
    }
  }
};

const char kUndid[] = "pelgrin: Undid an unfinished request for ";

// The request a killed run was doing, run again by the next run: undone
// under the flag, then done as usual. A file absent is given as "-".
TEST_F(RecoveryTest, AKilledRequestIsUndoneAndDoneAgain) {
  const struct {
    const char* name;
    Words words;
    Files before;
    std::string log;
    Files after;
  } rows[] = {
      {"killed while the archiver wrote an existing bundle",
       {"p", "in/p", "out/n", "out/n.MO0", "#"},
       {{"out/n.undo", "out/n.MO0\nin/p.OUT\nin/p.PKT\nexisting\n"},
        {"out/n.snapshot", "PKold"},
        {"out/n.MO0", "PKold+half"},
        {"in/p.PKT", "packet"}},
       std::string(kUndid) + "out/n.MO0\r\n",
       {{"out/n.MO0", "PKoldpacket"},
        {"out/n.DLO", "#out/n.MO0\r\n"},
        {"in/p.PKT", "-"},
        {"in/p.OUT", "-"}}},
      {"killed after the pack was committed, the packet not yet deleted",
       {"p", "in/p", "out/n", "out/n.MO0", "#"},
       {{"out/n.MO0", "PKpacket"},
        {"out/n.DLO", "#out/n.MO0\r\n"},
        {"in/p.PKT", "packet"}},
       "",
       {{"out/n.MO0", "PKpacketpacket"},
        {"out/n.DLO", "#out/n.MO0\r\n"},
        {"in/p.PKT", "-"},
        {"in/p.OUT", "-"}}},
      {"a move-only request killed before its flow line",
       {"p", "in/p", "out/n", "out/m.OUT", "d"},
       {{"out/n.undo", "out/m.OUT\nin/p.OUT\n\nmoved\n"}, {"out/m.OUT", "raw"}},
       std::string(kUndid) + "out/m.OUT\r\n",
       {{"out/m.OUT", "raw"},
        {"out/n.dlo", "#out/m.OUT\r\n"},
        {"out/n.undo", "-"},
        {"in/p.OUT", "-"}}},
      {"a move-only request killed while a copying move ran",
       {"p", "in/p", "out/n", "out/m.OUT", "d"},
       {{"out/n.undo", "out/m.OUT\nin/p.OUT\n\nmoved\n"},
        {"out/m.OUT", "ra"},
        {"in/p.OUT", "raw"}},
       std::string(kUndid) + "out/m.OUT\r\n",
       {{"out/m.OUT", "raw"},
        {"out/n.dlo", "#out/m.OUT\r\n"},
        {"in/p.OUT", "-"}}},
      {"a LOC request killed while a copying move ran",
       {"p", "in/l", "out/loc", "PKT", "#", "LOC"},
       {{"in/l.PKT.undo", "out/loc\nin/l.PKT\n\nmoved\n"},
        {"out/loc", "lo"},
        {"in/l.PKT", "local"}},
       std::string(kUndid) + "out/loc\r\n",
       {{"out/loc", "local"}, {"in/l.PKT", "-"}, {"in/l.PKT.undo", "-"}}},
      {"a LOC request killed after its move",
       {"p", "in/l", "out/loc", "PKT", "#", "LOC"},
       {{"in/l.PKT.undo", "out/loc\nin/l.PKT\n\nmoved\n"},
        {"out/loc", "local"}},
       std::string(kUndid) + "out/loc\r\n",
       {{"out/loc", "local"}, {"in/l.PKT", "-"}, {"in/l.PKT.undo", "-"}}},
  };
  for (const auto& row : rows) {
    for (const char* dir : {"in", "out"}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    for (const char* side : {"S", "E", "arc.log", "move.log"}) fs::remove(side);
    for (const auto& [path, bytes] : row.before) write_file(path, bytes);
    EXPECT_EQ(request(row.words), row.log) << row.name;
    for (const char* side : {"S", "s", "E", "e"})
      EXPECT_FALSE(exists(side)) << row.name << ": " << side;
    expect_files(row.after, row.name);
    for (const char* left : {"out/n.undo", "out/n.snapshot", "out/n.BSY",
                             "out/n.bsy", "out/n.XQW"})
      EXPECT_FALSE(exists(left)) << row.name << ": " << left;
  }
}

// The line a stopped run was doing when it was killed: recorded already,
// or done already, it is not done again.
TEST_F(RecoveryTest, TheLineAStoppedRunWasDoingIsNotDoneTwice) {
  const Words busy = {"p", "in/p", "out/n", "out/n.MO0", "#"};
  write_file("in/p.OUT", "packet");
  write_file("out/n.BSY", "");
  write_file("S", "p in/q out/q out/q.MO0 # \r\np in/p out/n out/n.MO0 # \r\n");
  EXPECT_EQ(resumed_request(busy), "");
  EXPECT_EQ(read_file("S"),
            "p in/q out/q out/q.MO0 # \r\np in/p out/n out/n.MO0 # \r\n");

  // Among the lines written since its checkpoint, not only the last: its
  // requests since then are all looked at again.
  write_file("S", "p in/p out/n out/n.MO0 # \r\np in/q out/q out/q.MO0 # \r\n");
  EXPECT_EQ(resumed_request(busy), "");
  EXPECT_EQ(read_file("S"),
            "p in/p out/n out/n.MO0 # \r\np in/q out/q out/q.MO0 # \r\n");

  // Written before its checkpoint: an earlier request's line, so the stopped
  // run had not recorded it yet.
  const std::string earlier = "p in/p out/n out/n.MO0 # \r\n";
  write_file("S", earlier + "p in/q out/q out/q.MO0 # \r\n");
  run_.resume_sides.left[packer::kUpperCase] = earlier.size();
  EXPECT_EQ(resumed_request(busy), "");
  run_.resume_sides = packer::SideFileSizes();
  EXPECT_EQ(read_file("S"),
            earlier + "p in/q out/q out/q.MO0 # \r\n" + earlier);

  // Its packet gone: the stopped run had packed it, or had moved it.
  for (const Words& words : {Words{"p", "in/x", "out/x", "out/x.MO0", "#"},
                             Words{"p", "in/x", "out/x", "PKT", "#", "LOC"}}) {
    EXPECT_EQ(resumed_request(words), "") << words[4];
    EXPECT_FALSE(exists("E"));
  }
  // Run as a new request, the same line goes to the ErrorFile.
  EXPECT_EQ(request({"p", "in/x", "out/x", "out/x.MO0", "#"}),
            "pelgrin: in/x.OUT - Not found file to be sent\r\n");
  EXPECT_EQ(read_file("E"), "p in/x out/x out/x.MO0 # \r\n");
}

// A move command that a signal ended did not fail on the request: the
// request is tried again later.
TEST_F(RecoveryTest, AMoveCommandKilledByASignalLeavesTheRequest) {
  run_.settings.move_command = "fakeprog --signal=9";
  write_file("in/p.OUT", "raw");
  write_file("in/l.PKT", "local");
  EXPECT_EQ(request({"p", "in/p", "out/n", "out/n.OUT", "d"}),
            "pelgrin: Can't move file in/p.OUT to out/n.OUT\r\n");
  EXPECT_EQ(request({"p", "in/l", "out/loc", "PKT", "#", "LOC"}),
            "pelgrin: Can't move file in/l.PKT to out/loc\r\n");
  EXPECT_EQ(read_file("s"), "p in/p out/n out/n.OUT d \r\n");
  EXPECT_EQ(read_file("S"), "p in/l out/loc PKT # LOC \r\n");
  for (const char* side : {"E", "e"}) EXPECT_FALSE(exists(side)) << side;
  EXPECT_EQ(read_file("in/p.OUT"), "raw");
  EXPECT_EQ(read_file("in/l.PKT"), "local");
  EXPECT_EQ(list_dir("out"), Words{});
  EXPECT_FALSE(exists("in/l.PKT.undo"));
}

}  // namespace
