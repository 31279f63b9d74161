// The packet reader and writer that the other interop tests rely on: the
// reader must see in a tosser's packet exactly what is there.
#include "tests/interop/ftn_packet.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace {

using interop::Packet;

// Reads an example packet from EXAMPLES_DIR that was written by other software, so the reader is
// checked against bytes its own writer did not produce.
TEST(FtnPacketTest, ReadsAPacketItDidNotWrite) {
  Packet packet;
  ASSERT_EQ(interop::decode_packet(testing_support::read_file(
                                       EXAMPLES_DIR "/packets/00a1b2c3.OUT"),
                                   packet),
            "");
  EXPECT_EQ(packet.orig.zone, 2);
  EXPECT_EQ(packet.orig.net, 5020);
  EXPECT_EQ(packet.orig.node, 1);
  EXPECT_EQ(packet.dest.node, 5);
  ASSERT_EQ(packet.messages.size(), 1u);
  const interop::PackedMessage& m = packet.messages[0];
  EXPECT_EQ(m.orig_node, 1);
  EXPECT_EQ(m.dest_node, 5);
  EXPECT_EQ(m.orig_net, 5020);
  EXPECT_EQ(m.date_time, "12 Dec 26  21:04:00");
  EXPECT_EQ(m.to_name, "All");
  EXPECT_EQ(m.from_name, "Sysop");
  EXPECT_EQ(m.subject, "Greetings");
  EXPECT_EQ(
      m.text,
      "AREA:SYSOP.TALK\rHello from the example node.\r--- \r"
      " * Origin: Example (2:5020/1)\rSEEN-BY: 5020/1 5\r\x01PATH: 5020/1\r");
}

// Runs a round trip through encode_packet and decode_packet; the second message is checked too, so
// the reader must find where the first message's text ends.
TEST(FtnPacketTest, ReadsBackWhatItWrote) {
  Packet packet;
  packet.orig = {2, 5020, 1};
  packet.dest = {2, 5020, 100};
  packet.messages.push_back(
      interop::echomail("A.AREA", packet.orig, packet.dest, "One", "First."));
  packet.messages.push_back(
      interop::echomail("B.AREA", packet.orig, packet.dest, "Two", "Second."));
  std::string bytes = interop::encode_packet(packet);
  Packet read;
  ASSERT_EQ(interop::decode_packet(bytes, read), "");
  EXPECT_EQ(read.orig.node, 1);
  EXPECT_EQ(read.dest.node, 100);
  EXPECT_EQ(read.dest.zone, 2);
  ASSERT_EQ(read.messages.size(), 2u);
  EXPECT_EQ(read.messages[1].subject, "Two");
  EXPECT_EQ(read.messages[1].dest_node, 100);
  EXPECT_EQ(read.messages[1].text, packet.messages[1].text);
  // The date comes back whole after being padded to 20 bytes and cut at the first NUL.
  EXPECT_EQ(read.messages[0].date_time, "12 Dec 26  21:04:00");
}

TEST(FtnPacketTest, RefusesDamagedPackets) {
  Packet packet;
  packet.orig = {2, 5020, 1};
  packet.dest = {2, 5020, 100};
  packet.messages.push_back(
      interop::echomail("A.AREA", packet.orig, packet.dest, "One", "First."));
  const std::string bytes = interop::encode_packet(packet);
  // Each case reaches a different error return. 40 bytes are under the 60-byte minimum. Dropping
  // the last two bytes leaves no end mark. Dropping ten bytes also removes the text's NUL and
  // seven text characters, so no NUL ends the text. Setting byte 18 to 3 gives packet type 3.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header only, cut", bytes.substr(0, 40)},
      {"no end mark", bytes.substr(0, bytes.size() - 2)},
      {"text cut short", bytes.substr(0, bytes.size() - 10)},
      {"other packet type", bytes.substr(0, 18) + '\x03' + bytes.substr(19)},
  };
  // Only a non-empty error message is required, not any particular wording.
  for (const Case& c : cases) {
    Packet read;
    EXPECT_NE(interop::decode_packet(c.bytes, read), "") << c.name;
  }
}

}  // namespace
