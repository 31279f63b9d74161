// dunmoc beside a real tosser: crashmail keeps an echomail area of *.msg
// files in the directory that tarnlist.cfg names as dunmoc's BadArea, so
// both write messages there. crashmail reads dunmoc's messages when it
// rescans the area for a link and exports them into a type-2 packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "badmsg/msg_header.h"
#include "tests/interop/crashmail_node.h"
#include "tests/interop/ftn_packet.h"
#include "tests/interop/peers.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using interop::Packet;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

const interop::FtnAddress kUplink = {2, 5020, 5};      // feeds the area
const interop::FtnAddress kNode = {2, 5020, 1};        // ours
const interop::FtnAddress kDownlink = {2, 5020, 100};  // gets the rescan

class DunmocCrashmailTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    crashmail_ = interop::find_peer("crashmail");
    if (crashmail_.empty())
      GTEST_SKIP() << "crashmail is not installed (apt-get install crashmail)";
    area_ = dir() + "/badmail";
    node_.dir = dir();
    node_.aka = "2:5020/1";
    node_.inbound = dir() + "/cm-in";
    node_.links = {"2:5020/5", "2:5020/100"};
    node_.areas = {{"BADMAIL", area_, "2:5020/5 2:5020/100"}};
    interop::write_prefs(node_);
    write_tarnlist(true);
  }

  void write_tarnlist(bool lower_case) {
    write_file("tarnlist.cfg", "Address 2:5020/1\r\nBadArea BADMAIL " + area_ +
                                   "\r\n" +
                                   (lower_case ? "OutFileLowerCase\r\n" : ""));
  }

  RunResult dunmoc(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dunmoc"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(DUNMOC_PATH, argv);
  }

  // crashmail tosses a packet from the uplink with one message in the area
  // for each subject.
  void toss(const std::vector<std::string>& subjects) {
    Packet packet;
    packet.orig = kUplink;
    packet.dest = kNode;
    for (const std::string& subject : subjects)
      packet.messages.push_back(interop::echomail(
          "BADMAIL", kUplink, kNode, subject, "Text of " + subject + "."));
    // crashmail tosses packets named by eight hexadecimal digits only.
    write_file(node_.inbound + "/0000ab0" + std::to_string(++tossed_) + ".pkt",
               interop::encode_packet(packet));
    ASSERT_EQ(interop::crashmail(crashmail_, node_, {"TOSS"}), "");
    EXPECT_TRUE(fs::is_empty(node_.bad_area())) << read_file("crashmail.log");
  }

  // crashmail rescans the area for the downlink. Returns the packet it
  // wrote; none when it wrote none.
  std::vector<Packet> rescan() {
    fs::remove_all(node_.outbound());
    fs::create_directory(node_.outbound());
    std::string failure = interop::crashmail(
        crashmail_, node_, {"RESCAN", "BADMAIL", "RESCANNODE", "2:5020/100"});
    EXPECT_EQ(failure, "");
    std::vector<Packet> packets;
    for (const std::string& name : list_dir(node_.outbound())) {
      if (fs::path(name).extension() != ".pkt") continue;
      Packet packet;
      EXPECT_EQ(interop::decode_packet(read_file(node_.outbound() + "/" + name),
                                       packet),
                "")
          << name;
      packets.push_back(packet);
    }
    return packets;
  }

  // The area holds crashmail's 2.msg and 3.msg, from one toss.
  void area_with_crashmails_messages() {
    toss({"First", "Second"});
    ASSERT_EQ(list_dir(area_), (std::vector<std::string>{"2.msg", "3.msg"}));
  }

  std::string msg(const std::string& name) const { return area_ + "/" + name; }

  std::string crashmail_;
  std::string area_;
  interop::CrashmailNode node_;
  int tossed_ = 0;
};

// The sender field of a stored message.
std::string from_name(const std::string& message) {
  std::string field =
      message.substr(badmsg::kFromNameOffset, badmsg::kNameSize);
  return field.substr(0, field.find('\0'));
}

std::vector<std::string> subjects(const Packet& packet) {
  std::vector<std::string> result;
  for (const interop::PackedMessage& m : packet.messages)
    result.push_back(m.subject);
  return result;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DunmocCrashmailTest, CrashmailExportsDunmocsMessageAmongItsOwn) {
  area_with_crashmails_messages();
  RunResult result = dunmoc({"2:5020/5", "NEW.AREA"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(list_dir(area_),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  const std::string written = read_file(msg("4.msg"));

  // crashmail numbers its next message past dunmoc's and leaves it alone.
  toss({"Third"});
  EXPECT_EQ(list_dir(area_),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
  EXPECT_EQ(read_file(msg("4.msg")), written);

  std::vector<Packet> packets = rescan();
  ASSERT_EQ(packets.size(), 1u);
  const Packet& packet = packets[0];
  EXPECT_EQ(packet.orig.net, kNode.net);
  EXPECT_EQ(packet.orig.node, kNode.node);
  EXPECT_EQ(packet.dest.net, kDownlink.net);
  EXPECT_EQ(packet.dest.node, kDownlink.node);
  ASSERT_EQ(subjects(packet),
            (std::vector<std::string>{
                "First", "Second", "Autocreate message for orvane", "Third"}));
  const interop::PackedMessage& ours = packet.messages[2];
  EXPECT_EQ(ours.from_name, "Dunmoc");
  EXPECT_EQ(ours.to_name, "Dunmoc");
  std::string date =
      written.substr(badmsg::kDateTimeOffset, badmsg::kDateTimeSize);
  EXPECT_EQ(ours.date_time, date.substr(0, date.find('\0')));
  // crashmail puts the area it scanned first; dunmoc's own AREA line,
  // which names the new area, follows as text.
  EXPECT_EQ(ours.text.rfind("AREA:BADMAIL\r", 0), 0u) << ours.text;
  EXPECT_TRUE(contains(ours.text, "\rAREA:NEW.AREA\r\rEmpty message\r"))
      << ours.text;
  EXPECT_TRUE(contains(ours.text, "\r * Origin: Empty (2:5020/5.0)\r"))
      << ours.text;
  // crashmail read dunmoc's SEEN-BY and PATH (the uplink 5020/5) and added
  // itself and the downlink.
  EXPECT_TRUE(contains(ours.text, "\rSEEN-BY: 5020/1 5 100\r")) << ours.text;
  EXPECT_TRUE(contains(ours.text, "\r\x01PATH: 5020/5 1\r")) << ours.text;
}

TEST_F(DunmocCrashmailTest, DunmocRemovesOnlyItsOwnMessages) {
  area_with_crashmails_messages();
  EXPECT_EQ(dunmoc({"2:5020/5", "NEW.AREA"}).exit_code, 0);
  toss({"Third"});
  EXPECT_EQ(dunmoc({"2:5020/5", "OTHER.AREA"}).exit_code, 0);
  ASSERT_EQ(list_dir(area_), (std::vector<std::string>{
                                 "2.msg", "3.msg", "4.msg", "5.msg", "6.msg"}));
  const std::vector<std::string> kept = {"2.msg", "3.msg", "5.msg"};
  std::vector<std::string> before;
  for (const std::string& name : kept) before.push_back(read_file(msg(name)));

  RunResult result = dunmoc({"-d"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(list_dir(area_), kept);
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(read_file(msg(kept[i])), before[i]) << kept[i];
  std::vector<Packet> packets = rescan();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(subjects(packets[0]),
            (std::vector<std::string>{"First", "Second", "Third"}));
}

// On Linux crashmail opens lower-case *.msg names only: a message written
// without OutFileLowerCase is there for dunmoc but not for crashmail.
TEST_F(DunmocCrashmailTest, UpperCaseMessageNamesAreNotReadByCrashmail) {
  write_tarnlist(false);
  area_with_crashmails_messages();
  EXPECT_EQ(dunmoc({"2:5020/5", "NEW.AREA"}).exit_code, 0);
  ASSERT_EQ(list_dir(area_),
            (std::vector<std::string>{"2.msg", "3.msg", "4.MSG"}));
  std::vector<Packet> packets = rescan();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(subjects(packets[0]),
            (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(dunmoc({"-d"}).exit_code, 0);
  EXPECT_EQ(list_dir(area_), (std::vector<std::string>{"2.msg", "3.msg"}));
}

// crashmail keeps its high-water mark in 1.msg: it never exports that
// message and overwrites it when it scans the area. dunmoc writes 1.msg
// in an empty area, so that message is lost to crashmail; dunmoc -d then
// knows the high-water mark for crashmail's and leaves it.
TEST_F(DunmocCrashmailTest,
       InAnEmptyAreaDunmocsFirstMessageIsCrashmailsHighWaterMark) {
  EXPECT_EQ(dunmoc({"2:5020/5", "NEW.AREA"}).exit_code, 0);
  ASSERT_EQ(list_dir(area_), std::vector<std::string>{"1.msg"});
  EXPECT_TRUE(rescan().empty()) << "1.msg was exported";

  EXPECT_EQ(dunmoc({"2:5020/5", "OTHER.AREA"}).exit_code, 0);
  ASSERT_EQ(interop::crashmail(crashmail_, node_, {"SCAN"}), "");
  ASSERT_EQ(list_dir(area_), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_NE(from_name(read_file(msg("1.msg"))), "Dunmoc");
  EXPECT_EQ(from_name(read_file(msg("2.msg"))), "Dunmoc");
  const std::string high_water = read_file(msg("1.msg"));

  EXPECT_EQ(dunmoc({"-d"}).exit_code, 0);
  EXPECT_EQ(list_dir(area_), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(read_file(msg("1.msg")), high_water);
}

}  // namespace
