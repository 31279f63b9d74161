#include "packer/request.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/packer/request_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using request_testing::Words;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

using request_testing::kFakeMoveCommand;
using request_testing::RequestTest;

TEST_F(RequestTest, PacksIntoTheBundleAndListsIt) {
  write_file("in/p.OUT", "PKpacket");
  EXPECT_EQ(request({"pelgrin", "in/p", "out/n", "out/n.MO0", "#"}), "");
  EXPECT_EQ(read_file("arc.log"), "out/n.MO0|in/p.PKT\n");
  EXPECT_EQ(read_file("out/n.MO0"), "PKpacket");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n");
  EXPECT_EQ(testing_support::list_dir("in"), Words{});
  EXPECT_EQ(testing_support::list_dir("out"), (Words{"n.DLO", "n.MO0"}));
  EXPECT_FALSE(exists("S"));
  EXPECT_FALSE(exists("E"));

  // A second packet goes into the same bundle, chosen by its signature
  // whatever archiver the request names; the bundle is listed once.
  write_file("in/q.OUT", "more");
  EXPECT_EQ(request({"pelgrin", "in/q", "out/n", "out/n.MO0", "#", "ARJ"}), "");
  EXPECT_EQ(read_file("out/n.MO0"), "PKpacketmore");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n");
}

TEST_F(RequestTest, LowerCaseFlavoursUseLowerCaseNames) {
  write_file("in/p.out", "x");
  EXPECT_EQ(request({"call", "in/p", "out/n", "out/n.mo0", "g", "zip"}), "");
  EXPECT_EQ(read_file("out/n.dlo"), "^out/n.mo0\r\n");
  EXPECT_EQ(testing_support::list_dir("out"), (Words{"n.dlo", "n.mo0"}));
}

TEST(RequestCaseTest, TheFlavourWordPicksTheLetterCase) {
  const struct {
    const char* flavour;
    int case_index;
  } rows[] = {
      {"#", packer::kUpperCase},  {"^", packer::kUpperCase},
      {"#x", packer::kUpperCase}, {"D", packer::kUpperCase},
      {"G", packer::kUpperCase},  {"d", packer::kLowerCase},
      {"g", packer::kLowerCase},  {"dz", packer::kLowerCase},
  };
  for (const auto& row : rows)
    EXPECT_EQ(packer::request_case(
                  {"pelgrin", "in/p", "out/n", "out/n.MO0", row.flavour}),
              row.case_index)
        << row.flavour;
}

TEST_F(RequestTest, ForeignFlavourWithPacketDoesNothing) {
  write_file("in/p.OUT", "x");
  EXPECT_EQ(request({"pelgrin", "in/p", "out/n", "out/n.MO0", "D"}), "");
  EXPECT_EQ(testing_support::list_dir("out"), Words{});
  EXPECT_EQ(testing_support::list_dir("in"), Words{"p.OUT"});
  EXPECT_FALSE(exists("arc.log"));
}

// A packet sent unpacked keeps its own extension, which the bundle word
// names; it is moved, under the busy flag, and listed.
TEST_F(RequestTest, UnpackedPacketIsMovedUnderTheBusyFlag) {
  write_file("in/p.ORG", "raw");
  EXPECT_EQ(request({"pelgrin", "in/p", "out/n", "out/n.ORG", "d"}), "");
  EXPECT_EQ(read_file("move.log"), "in/p.ORG|out/n.ORG\n");
  EXPECT_EQ(read_file("out/n.ORG"), "raw");
  EXPECT_EQ(read_file("out/n.dlo"), "#out/n.ORG\r\n");
  EXPECT_FALSE(exists("arc.log"));
  EXPECT_EQ(testing_support::list_dir("out"), (Words{"n.ORG", "n.dlo"}));
  EXPECT_EQ(testing_support::list_dir("in"), Words{});
}

// Where a request that cannot be done goes: each row names the request's
// words and what lies in the way, and checks the log, the side file and
// that the packet is untouched.
TEST_F(RequestTest, SideFileByOutcome) {
  struct Case {
    Words words;
    std::vector<std::string> present;  // files that exist before the request
    const char* move_command;          // nullptr: the fixture's
    std::string log;
    const char* side_file;  // the side file that gets the line
    Words out_after;        // what out/ holds afterwards
  } cases[] = {
      {{"p", "in/x", "out/n", "out/n.MO0", "#"},
       {},
       nullptr,
       "pelgrin: in/x.OUT - Not found file to be sent\r\n",
       "E",
       {}},
      // A foreign flavour is reported the same way when its packet is missing.
      {{"p", "in/x", "out/n", "out/n.MO0", "D"},
       {},
       nullptr,
       "pelgrin: in/x.OUT - Not found file to be sent\r\n",
       "E",
       {}},
      // An ".out" bundle word names the last path tried.
      {{"p", "in/x", "out/n", "out/n.out", "#"},
       {},
       nullptr,
       "pelgrin: in/x.out - Not found file to be sent\r\n",
       "E",
       {}},
      {{"p", "in/p", "out/n", "out/n.MO0", "#"},
       {"out/n.bsy"},
       nullptr,
       "",
       "S",
       {"n.bsy"}},
      {{"p", "in/p", "out/n", "out/n.MO0", "#", "ARJ"},
       {},
       nullptr,
       "pelgrin: Error packing in/p.PKT to out/n.MO0\r\n",
       "S",
       {}},
      // An empty flow file that was there before is not the request's to
      // remove when its pack fails; one it made is (the row above).
      {{"p", "in/p", "out/n", "out/n.MO0", "#", "ARJ"},
       {"out/n.DLO"},
       nullptr,
       "pelgrin: Error packing in/p.PKT to out/n.MO0\r\n",
       "S",
       {"n.DLO"}},
      {{"p", "in/p", "out/n", "out/n.MO0", "#", "RAR"},
       {},
       nullptr,
       "",
       "E",
       {}},
      {{"p", "in/p", "out/n", "out/n.MO0", "#"},
       {"out/n.MO0=??"},
       nullptr,
       "",
       "E",
       {"n.MO0"}},
      {{"p", "in/p", "out/n", "out/n.MO0", "#"},
       {"in/p.PKT"},
       nullptr,
       "",
       "E",
       {}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    std::string row = line;
    for (const std::string& file : c.present) row += "with " + file + " ";
    if (c.move_command) row += std::string("moved by ") + c.move_command;
    fs::remove_all("out");
    fs::create_directory("out");
    write_file("in/p.OUT", "packet");
    for (const std::string& file : c.present) {
      std::size_t equals = file.find('=');
      write_file(file.substr(0, equals),
                 equals == std::string::npos ? "" : file.substr(equals + 1));
    }
    run_.settings.move_command =
        c.move_command ? c.move_command : kFakeMoveCommand;
    EXPECT_EQ(request(c.words), c.log) << row;
    for (const char* side : {"S", "s", "E", "e"}) {
      if (side == std::string(c.side_file))
        EXPECT_EQ(read_file(side), line + "\r\n") << row;
      else
        EXPECT_FALSE(exists(side)) << row << " in " << side;
      fs::remove(side);
    }
    EXPECT_EQ(read_file("in/p.OUT"), "packet") << row;
    EXPECT_EQ(testing_support::list_dir("out"), c.out_after) << row;
    bool archiver_ran = c.log.find("Error packing") != std::string::npos;
    EXPECT_EQ(exists("arc.log"), archiver_ran) << row;
    fs::remove("arc.log");
    fs::remove("in/p.PKT");
  }
}

TEST_F(RequestTest, EmptyBundlesAreSteppedOrReplaced) {
  struct Case {
    const char* flavour;
    Words empty;         // empty bundles that exist before the request
    std::string packed;  // the bundle packed into
  } cases[] = {
      {"#", {"n.MO0"}, "n.MO1"}, {"#", {"n.MO0", "n.MO1", "n.MO2"}, "n.MO3"},
      {"#", {"n.MO9"}, "n.MOA"}, {"d", {"n.mo9"}, "n.moa"},
      {"#", {"n.MOZ"}, "n.MOZ"},  // at the limit: deleted, packed anew
      {"#", {"n.MOz"}, "n.MOz"},  // above the limit
      {"^", {"n.MO0"}, "n.MO0"},  // "^" bundles are deleted, never stepped
      {"#", {"n.MO5"}, "n.MO6"},
  };
  for (const Case& c : cases) {
    fs::remove_all("out");
    fs::create_directory("out");
    bool lower = std::string(c.flavour) == "d";
    write_file(lower ? "in/p.out" : "in/p.OUT", "PKdata");
    for (const std::string& name : c.empty) write_file("out/" + name, "");
    std::string first = "out/" + c.empty[0];
    EXPECT_EQ(request({"p", "in/p", "out/n", first, c.flavour}), "")
        << c.packed;
    EXPECT_EQ(read_file("out/" + c.packed), "PKdata") << c.packed;
    std::string flavour = lower ? "#" : c.flavour;
    EXPECT_EQ(read_file(lower ? "out/n.dlo" : "out/n.DLO"),
              flavour + "out/" + c.packed + "\r\n")
        << c.packed;
  }
}

TEST_F(RequestTest, SteppedBundleNameIsKeptInTheSideFile) {
  write_file("in/p.OUT", "x");
  write_file("out/n.MO0", "");
  EXPECT_EQ(request({"p", "in/p", "out/n", "out/n.MO0", "#", "ARJ"}),
            "pelgrin: Error packing in/p.PKT to out/n.MO1\r\n");
  EXPECT_EQ(read_file("S"), "p in/p out/n out/n.MO1 # ARJ \r\n");
}

TEST_F(RequestTest, LocalFileIsMovedWithoutFlagOrFlowFile) {
  write_file("in/a.PKT", "local");
  for (const char* loc : {"LOC", "loc", "Loc"}) {
    EXPECT_EQ(request({"p", "in/a", "out/a.in", "PKT", "#", loc}), "");
    EXPECT_EQ(read_file("out/a.in"), "local");
    fs::rename("out/a.in", "in/a.PKT");
  }
  EXPECT_EQ(testing_support::list_dir("out"), Words{});
  // A local file that cannot be moved is reported and kept for another try.
  fs::remove("in/a.PKT");
  run_.settings.move_command = "fakeprog --move";
  EXPECT_EQ(request({"p", "in/a", "out/a.in", "PKT", "#", "LOC"}),
            "pelgrin: Can't move file in/a.PKT to out/a.in\r\n");
  EXPECT_FALSE(exists("S"));
  EXPECT_EQ(read_file("E"), "p in/a out/a.in PKT # LOC \r\n");
}

TEST_F(RequestTest, LocAsSeventhWordOfADirectRunIsAnArchiverName) {
  write_file("in/p.OUT", "x");
  EXPECT_EQ(request({"p", "in/p", "out/n", "out/n.MO0", "#", "LOC", "extra"}),
            "");
  // No archiver is named LOC: the request is refused, nothing moved.
  EXPECT_EQ(read_file("E"), "p in/p out/n out/n.MO0 # LOC extra \r\n");
  EXPECT_FALSE(exists("move.log"));
}

}  // namespace
