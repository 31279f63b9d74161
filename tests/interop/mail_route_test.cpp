// Mail from node A (2:5020/1) to node B (2:5020/100) the whole way: the
// tosser's packets at A packed by pelgrin, carried by binkd, and tossed by
// crashmail at B into its message areas.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "badmsg/msg_header.h"
#include "tests/interop/binkd_node.h"
#include "tests/interop/crashmail_node.h"
#include "tests/interop/ftn_packet.h"
#include "tests/interop/peers.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

const interop::FtnAddress kNodeA = {2, 5020, 1};
const interop::FtnAddress kNodeB = {2, 5020, 100};

// Each test is skipped unless both binkd and crashmail are found on the system.
class MailRouteTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    binkd_ = interop::find_peer("binkd");
    crashmail_ = interop::find_peer("crashmail");
    if (binkd_.empty() || crashmail_.empty())
      GTEST_SKIP()
          << "binkd and crashmail are needed (apt-get install binkd crashmail)";
  }

  std::string binkd_;
  std::string crashmail_;
};

// A packet from A to B with one echomail message of `area` for each
// subject.
std::string packet_of(const std::string& area,
                      const std::vector<std::string>& subjects) {
  interop::Packet packet;
  packet.orig = kNodeA;
  packet.dest = kNodeB;
  for (const std::string& subject : subjects)
    packet.messages.push_back(interop::echomail(area, kNodeA, kNodeB, subject,
                                                "Text of " + subject + "."));
  return interop::encode_packet(packet);
}

// Takes a fixed-size field of a stored message and cuts it at the first NUL; a field with no NUL
// is returned whole.
std::string field(const std::string& message, std::size_t offset,
                  std::size_t size) {
  std::string text = message.substr(offset, size);
  return text.substr(0, text.find('\0'));
}

// Expects the *.msg area in `dir` to hold 2.msg, 3.msg... (1.msg is
// crashmail's high-water mark) with these subjects in this order, from
// A's sysop, each with its text.
void expect_area(const std::string& dir,
                 const std::vector<std::string>& subjects) {
  std::vector<std::string> names;
  // For two subjects the expected names are 2.msg and 3.msg.
  for (std::size_t i = 0; i < subjects.size(); ++i)
    names.push_back(std::to_string(i + 2) + ".msg");
  // ASSERT_EQ returns from this function on failure, so messages are read only when the names
  // match.
  ASSERT_EQ(list_dir(dir), names) << dir;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    std::string message = read_file(dir + "/" + names[i]);
    ASSERT_GT(message.size(), badmsg::kHeaderSize) << names[i];
    EXPECT_EQ(field(message, badmsg::kFromNameOffset, badmsg::kNameSize),
              "Sysop");
    EXPECT_EQ(field(message, badmsg::kSubjectOffset, badmsg::kSubjectSize),
              subjects[i]);
    // The body is searched from the end of the header, so the subject stored in the header cannot
    // produce a match.
    EXPECT_NE(
        message.find("Text of " + subjects[i] + ".\r", badmsg::kHeaderSize),
        std::string::npos)
        << names[i];
  }
}

TEST_F(MailRouteTest, PackedSentAndTossedWithNothingBad) {
  std::vector<int> ports = interop::free_ports(2);
  ASSERT_EQ(ports.size(), 2u);
  // A and B each get their own directory and port; write_config runs both ways so that each node
  // knows the other.
  interop::BinkdNode a = interop::make_node(dir() + "/a", "2:5020/1", ports[0]);
  interop::BinkdNode b =
      interop::make_node(dir() + "/b", "2:5020/100", ports[1]);
  interop::write_config(a, b);
  interop::write_config(b, a);

  fs::create_directory(a.dir + "/pk");
  // One packet file name is upper case and one is lower case, with a different area in each.
  write_file(a.dir + "/pk/00000001.OUT",
             packet_of("NODE.TALK", {"Upper one", "Upper two"}));
  write_file(a.dir + "/pk/00000002.out",
             packet_of("LOCAL.NEWS", {"Lower one"}));
  write_file(
      a.dir + "/compress.cfg",
      "Archiver ZIP\r\nIdent 0,504b0304\r\nAdd zip -j -q %a %f\r\nEnd\r\n");
  // Each line hands pelgrin one packet and a bundle name in out/; these two bundle names are the
  // ones B's inbound must later hold.
  write_file(a.dir + "/hobrun.bat",
             "pelgrin pk/00000001 out/139c0064 out/139c0064.SA0 #\r\n"
             "pelgrin pk/00000002 out/139c0064 out/139c0064.mo0 d\r\n");
  RunResult packed = testing_support::run(
      PELGRIN_PATH, {"pelgrin", "@hobrun.bat", "-r", "-nlog"}, a.dir);
  EXPECT_EQ(packed.exit_code, 0) << packed.out;
  // The log that pelgrin leaves in A's directory must be empty.
  EXPECT_EQ(read_file(a.dir + "/log"), "");

  interop::BinkdServer server_b;
  // B's binkd must be listening before A polls it; the server object lives in this scope, so it
  // stays up through the poll.
  ASSERT_EQ(server_b.start(binkd_, b), "");
  ASSERT_EQ(interop::poll(binkd_, a, b), "");
  ASSERT_EQ(list_dir(b.inbound()),
            (std::vector<std::string>{"139c0064.SA0", "139c0064.mo0"}));

  // crashmail runs in B's directory and tosses straight from B's binkd inbound.
  interop::CrashmailNode tosser;
  tosser.dir = b.dir;
  tosser.aka = b.address;
  tosser.inbound = b.inbound();
  tosser.links = {a.address};
  tosser.areas = {{"NODE.TALK", b.dir + "/talk", a.address},
                  {"LOCAL.NEWS", b.dir + "/news", a.address}};
  interop::write_prefs(tosser);
  ASSERT_EQ(interop::crashmail(crashmail_, tosser, {"TOSS"}), "");

  // The crashmail log is printed only when something has landed in the bad area.
  EXPECT_TRUE(fs::is_empty(tosser.bad_area()))
      << read_file(b.dir + "/crashmail.log");
  // An empty inbound and an empty unpack directory show that crashmail took in both bundles and
  // cleared what it unpacked.
  EXPECT_TRUE(fs::is_empty(b.inbound()));
  EXPECT_TRUE(fs::is_empty(tosser.unpack_dir()));
  expect_area(b.dir + "/talk", {"Upper one", "Upper two"});
  expect_area(b.dir + "/news", {"Lower one"});
}

}  // namespace
