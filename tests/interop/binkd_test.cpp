// pelgrin beside a real binkp mailer: two binkd nodes on 127.0.0.1, node A
// (2:5020/1) with pelgrin packing mail for node B (2:5020/100) into A's
// outbound, and binkd carrying it to B's inbound. binkd names B's files
// in A's outbound "139c0064.*": net and node as four hex digits each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/interop/binkd_node.h"
#include "tests/interop/ftn_packet.h"
#include "tests/interop/peers.h"
#include "tests/support/files.h"
#include "tests/support/peer_process.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using interop::BinkdNode;
using testing_support::exists;
using testing_support::list_dir;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// zip for real bundles; SLOW stands for an archiver that takes its time:
// it starts, says so in slow.log, and packs only once the test lets it.
const char kCompressCfg[] =
    "Archiver ZIP\r\n"
    "Ident 0,504b0304\r\n"
    "Add zip -j -q %a %f\r\n"
    "End\r\n"
    "Archiver SLOW\r\n"
    "Ident 0,ffff\r\n"
    "Add fakeprog --log=slow.log --wait-for=go --append %a %f\r\n"
    "End\r\n";

const interop::FtnAddress kNodeA = {2, 5020, 1};
const interop::FtnAddress kNodeB = {2, 5020, 100};

// Compares file contents without printing kilobytes of binary on failure.
testing::AssertionResult same_bytes(const std::string& actual,
                                    const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << actual.size() << " bytes differ from the " << expected.size()
         << " expected";
}

class BinkdTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    binkd_ = interop::find_peer("binkd");
    if (binkd_.empty())
      GTEST_SKIP() << "binkd is not installed (apt-get install binkd)";
    make_nodes("");
  }

  // Lays out nodes A and B afresh under `where` (the test's directory when
  // empty), each with a port of its
  // own, binkd.cfg with `extra_a` and `extra_b` at the end, and for A what
  // pelgrin needs: compress.cfg, the fake archiver and the packet
  // directory pk/.
  void make_nodes(const std::string& where, const std::string& extra_a = "",
                  const std::string& extra_b = "") {
    std::vector<int> ports = interop::free_ports(2);
    ASSERT_EQ(ports.size(), 2u);
    std::string base = where.empty() ? dir() : dir() + "/" + where;
    a_ = interop::make_node(base + "/a", "2:5020/1", ports[0]);
    b_ = interop::make_node(base + "/b", "2:5020/100", ports[1]);
    interop::write_config(a_, b_, extra_a);
    interop::write_config(b_, a_, extra_b);
    fs::create_directory(a_.dir + "/pk");
    fs::copy_file(FAKEPROG_PATH, a_.dir + "/fakeprog");
    write_file(a_.dir + "/compress.cfg", kCompressCfg);
  }

  // Writes a packet for B as pk/NAME (NAME with its extension, .OUT or
  // .out) in A and returns its bytes.
  std::string put_packet(const std::string& name) {
    interop::Packet packet;
    packet.orig = kNodeA;
    packet.dest = kNodeB;
    packet.messages.push_back(
        interop::echomail("NODE.TALK", kNodeA, kNodeB, "Packet " + name,
                          "This is packet " + name + "."));
    std::string bytes = interop::encode_packet(packet);
    write_file(a_.dir + "/pk/" + name, bytes);
    return bytes;
  }

  RunResult pelgrin(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"pelgrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(PELGRIN_PATH, argv, a_.dir);
  }

  // Runs the batch `batch` in A with -r and expects every request done.
  void pack(const std::string& batch) {
    write_file(a_.dir + "/hobrun.bat", batch);
    RunResult result = pelgrin({"@hobrun.bat", "-r", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(read_file(a_.dir + "/log"), "");
    EXPECT_FALSE(exists(a_.dir + "/hobrun.bat")) << "requests were left over";
  }

  std::string in_a(const std::string& name) const {
    return a_.dir + "/" + name;
  }
  std::string in_b(const std::string& name) const {
    return b_.inbound() + "/" + name;
  }

  // Expects the bundle `name` in B's inbound to be a sound zip archive that
  // holds the one packet `packet_name` with the bytes `packet`.
  void expect_bundle(const std::string& name, const std::string& packet_name,
                     const std::string& packet) {
    const std::string path = in_b(name);
    RunResult test =
        testing_support::run("/usr/bin/unzip", {"unzip", "-t", "-q", path});
    EXPECT_EQ(test.exit_code, 0) << name << ": " << test.out << test.err;
    RunResult names =
        testing_support::run("/usr/bin/unzip", {"unzip", "-Z1", path});
    EXPECT_EQ(names.out, packet_name + "\n") << name;
    RunResult content =
        testing_support::run("/usr/bin/unzip", {"unzip", "-p", path});
    EXPECT_TRUE(same_bytes(content.out, packet)) << name;
  }

  // Removes what B received, as B's tosser would take it away.
  void empty_inbound_of_b() {
    for (const std::string& name : list_dir(b_.inbound()))
      fs::remove(in_b(name));
  }

  std::string binkd_;
  BinkdNode a_;
  BinkdNode b_;
};

// The packets of the first batch, one per kind of request: '#' with
// upper-case names, 'd' and 'g' with lower-case names.
struct FirstBatch {
  std::string packet1, packet2, packet3;  // their bytes
  std::string bundle1, bundle2, bundle3;  // the bundles' bytes before sending
};

const char kFirstBatch[] =
    "call pelgrin pk/00000001 out/139c0064 out/139c0064.SA0 #\r\n"
    "pelgrin pk/00000002 out/139c0064 out/139c0064.mo0 d\r\n"
    "pelgrin pk/00000003 out/139c0064 out/139c0064.tu0 g ZIP\r\n";

class BinkdSendsTest : public BinkdTest {
 protected:
  // Packs the first batch in A and sends it to B in one poll.
  void pack_and_send_first_batch(FirstBatch& first) {
    first.packet1 = put_packet("00000001.OUT");
    first.packet2 = put_packet("00000002.out");
    first.packet3 = put_packet("00000003.out");
    pack(kFirstBatch);
    EXPECT_EQ(read_file(in_a("out/139c0064.DLO")), "#out/139c0064.SA0\r\n");
    EXPECT_EQ(read_file(in_a("out/139c0064.dlo")),
              "#out/139c0064.mo0\r\n^out/139c0064.tu0\r\n");
    first.bundle1 = read_file(in_a("out/139c0064.SA0"));
    first.bundle2 = read_file(in_a("out/139c0064.mo0"));
    first.bundle3 = read_file(in_a("out/139c0064.tu0"));
    ASSERT_EQ(server_b_.start(binkd_, b_), "");
    ASSERT_EQ(interop::poll(binkd_, a_, b_), "");
  }

  interop::BinkdServer server_b_;
};

TEST_F(BinkdSendsTest, BundlesArriveWholeAndTheMailerEmptiesThem) {
  FirstBatch first;
  pack_and_send_first_batch(first);
  EXPECT_EQ(list_dir(b_.inbound()),
            (std::vector<std::string>{"139c0064.SA0", "139c0064.mo0",
                                      "139c0064.tu0"}));
  EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.SA0")), first.bundle1));
  EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.mo0")), first.bundle2));
  EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.tu0")), first.bundle3));
  expect_bundle("139c0064.SA0", "00000001.PKT", first.packet1);
  expect_bundle("139c0064.mo0", "00000002.pkt", first.packet2);
  expect_bundle("139c0064.tu0", "00000003.pkt", first.packet3);
  // '#' bundles are truncated, the '^' one deleted, the flow files are
  // done with, and no busy flag stays behind.
  EXPECT_EQ(list_dir(a_.outbound()),
            (std::vector<std::string>{"139c0064.SA0", "139c0064.mo0"}));
  EXPECT_EQ(fs::file_size(in_a("out/139c0064.SA0")), 0u);
  EXPECT_EQ(fs::file_size(in_a("out/139c0064.mo0")), 0u);
  EXPECT_TRUE(fs::is_empty(in_a("pk")));
}

// The mailer truncated the '#' bundles and deleted the '^' one: the next
// '#' requests step to the next name, the '^' request makes its bundle
// anew, and the mailer sends all of them.
TEST_F(BinkdSendsTest, TheNextRunStepsPastSentBundlesAndBinkdSendsThem) {
  FirstBatch first;
  pack_and_send_first_batch(first);
  empty_inbound_of_b();
  std::string packet4 = put_packet("00000004.OUT");
  std::string packet5 = put_packet("00000005.out");
  std::string packet6 = put_packet("00000006.out");
  pack(
      "pelgrin pk/00000004 out/139c0064 out/139c0064.SA0 #\r\n"
      "pelgrin pk/00000005 out/139c0064 out/139c0064.mo0 d\r\n"
      "pelgrin pk/00000006 out/139c0064 out/139c0064.tu0 g\r\n");
  EXPECT_EQ(read_file(in_a("out/139c0064.DLO")), "#out/139c0064.SA1\r\n");
  EXPECT_EQ(read_file(in_a("out/139c0064.dlo")),
            "#out/139c0064.mo1\r\n^out/139c0064.tu0\r\n");
  std::string bundle4 = read_file(in_a("out/139c0064.SA1"));
  std::string bundle5 = read_file(in_a("out/139c0064.mo1"));
  std::string bundle6 = read_file(in_a("out/139c0064.tu0"));

  ASSERT_EQ(interop::poll(binkd_, a_, b_), "");
  EXPECT_EQ(list_dir(b_.inbound()),
            (std::vector<std::string>{"139c0064.SA1", "139c0064.mo1",
                                      "139c0064.tu0"}));
  EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.SA1")), bundle4));
  EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.mo1")), bundle5));
  EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.tu0")), bundle6));
  expect_bundle("139c0064.SA1", "00000004.PKT", packet4);
  expect_bundle("139c0064.mo1", "00000005.pkt", packet5);
  expect_bundle("139c0064.tu0", "00000006.pkt", packet6);
  EXPECT_EQ(list_dir(a_.outbound()),
            (std::vector<std::string>{"139c0064.SA0", "139c0064.SA1",
                                      "139c0064.mo0", "139c0064.mo1"}));
}

// A session of binkd's is held open by a large file that it sends slowly;
// binkd holds 139c0064.bsy for it. pelgrin takes the flag under both
// spellings, so its upper-case request waits as well as its lower-case
// one, and -r makes the waiting requests the next batch.
TEST_F(BinkdTest, WhileBinkdHoldsTheFlagRequestsWaitForTheNextBatch) {
  const std::string big(2 * 1024 * 1024, 'x');
  write_file(in_a("file.big"), big);
  write_file(in_a("out/139c0064.flo"), "^file.big\r\n");
  // 2 MB at 2 KB a second: the session lasts far longer than the test.
  interop::write_config(a_, b_, "limit-rate all 2k *.big\n");
  interop::BinkdServer server_b;
  ASSERT_EQ(server_b.start(binkd_, b_), "");
  testing_support::PeerProcess session;
  ASSERT_EQ(
      session.start(binkd_, {"binkd", "-p", "-P", b_.address, a_.config()},
                    a_.dir, in_a("poll.out")),
      "");
  ASSERT_TRUE(interop::wait_until([&] {
    return exists(in_a("out/139c0064.bsy"));
  })) << read_file(a_.log());

  std::string packet1 = put_packet("00000001.OUT");
  std::string packet2 = put_packet("00000002.out");
  const std::string batch =
      "pelgrin pk/00000001 out/139c0064 out/139c0064.SA0 #\r\n"
      "pelgrin pk/00000002 out/139c0064 out/139c0064.mo0 d\r\n";
  write_file(in_a("hobrun.bat"), batch);
  RunResult result = pelgrin({"@hobrun.bat", "-r", "-nlog"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(read_file(in_a("log")), "");
  EXPECT_EQ(read_file(in_a("hobrun.bat")),
            "pelgrin pk/00000002 out/139c0064 out/139c0064.mo0 d \r\n"
            "pelgrin pk/00000001 out/139c0064 out/139c0064.SA0 # \r\n");
  EXPECT_TRUE(same_bytes(read_file(in_a("pk/00000001.OUT")), packet1));
  EXPECT_TRUE(same_bytes(read_file(in_a("pk/00000002.out")), packet2));
  EXPECT_EQ(list_dir(a_.outbound()),
            (std::vector<std::string>{"139c0064.bsy", "139c0064.csy",
                                      "139c0064.flo"}));
  // The session was still open all the while.
  int code = 0;
  EXPECT_FALSE(session.wait(std::chrono::milliseconds(0), code));
  EXPECT_FALSE(exists(in_b("file.big")));

  // Stopped, binkd gives its flags back and keeps the file to send.
  EXPECT_TRUE(session.stop());
  EXPECT_EQ(list_dir(a_.outbound()),
            (std::vector<std::string>{"139c0064.flo"}));

  result = pelgrin({"@hobrun.bat", "-r", "-nlog"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_FALSE(exists(in_a("hobrun.bat")));
  EXPECT_EQ(read_file(in_a("out/139c0064.DLO")), "#out/139c0064.SA0\r\n");
  EXPECT_EQ(read_file(in_a("out/139c0064.dlo")), "#out/139c0064.mo0\r\n");
  interop::write_config(a_, b_);
  ASSERT_EQ(interop::poll(binkd_, a_, b_), "");
  EXPECT_EQ(
      list_dir(b_.inbound()),
      (std::vector<std::string>{"139c0064.SA0", "139c0064.mo0", "file.big"}));
  expect_bundle("139c0064.SA0", "00000001.PKT", packet1);
  expect_bundle("139c0064.mo0", "00000002.pkt", packet2);
  EXPECT_TRUE(same_bytes(read_file(in_b("file.big")), big));
}

// pelgrin holds the flag while its archiver runs. binkd sends nothing for
// B then, whichever node calls, not even the bundle that was ready before;
// once pelgrin is done, both bundles go out.
TEST_F(BinkdTest, WhilePelgrinHoldsTheFlagBinkdSendsNothingThere) {
  struct Case {
    const char* name;
    bool a_calls;  // A polls B; else B polls A, which answers as a server
  } cases[] = {{"A calls B", true}, {"B calls A", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_nodes(c.a_calls ? "a-calls" : "b-calls");
    interop::BinkdServer server;
    ASSERT_EQ(server.start(binkd_, c.a_calls ? b_ : a_), "");
    auto session = [&] {
      return c.a_calls ? interop::poll(binkd_, a_, b_)
                       : interop::poll(binkd_, b_, a_);
    };
    std::string packet1 = put_packet("00000001.OUT");
    pack("pelgrin pk/00000001 out/139c0064 out/139c0064.SA0 #\r\n");
    const std::string ready = read_file(in_a("out/139c0064.SA0"));

    std::string packet2 = put_packet("00000002.OUT");
    write_file(in_a("hobrun.bat"),
               "pelgrin pk/00000002 out/139c0064 out/139c0064.MO0 # SLOW\r\n");
    testing_support::PeerProcess packer;
    ASSERT_EQ(packer.start(PELGRIN_PATH, {"pelgrin", "@hobrun.bat", "-nlog"},
                           a_.dir, in_a("pelgrin.out")),
              "");
    ASSERT_TRUE(interop::wait_until([&] {
      return read_file(in_a("slow.log")).find('\n') != std::string::npos;
    }));
    EXPECT_TRUE(exists(in_a("out/139c0064.BSY")));
    EXPECT_TRUE(exists(in_a("out/139c0064.bsy")));

    ASSERT_EQ(session(), "");
    EXPECT_TRUE(fs::is_empty(b_.inbound()));
    EXPECT_TRUE(same_bytes(read_file(in_a("out/139c0064.SA0")), ready));
    EXPECT_EQ(read_file(in_a("out/139c0064.DLO")), "#out/139c0064.SA0\r\n");

    write_file(in_a("go"), "");
    int code = -1;
    ASSERT_TRUE(packer.wait(interop::kPeerLimit, code));
    EXPECT_EQ(code, 0) << read_file(in_a("pelgrin.out"));
    EXPECT_EQ(read_file(in_a("log")), "");
    EXPECT_EQ(read_file(in_a("out/139c0064.DLO")),
              "#out/139c0064.SA0\r\n#out/139c0064.MO0\r\n");

    ASSERT_EQ(session(), "");
    EXPECT_EQ(list_dir(b_.inbound()),
              (std::vector<std::string>{"139c0064.MO0", "139c0064.SA0"}));
    EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.SA0")), ready));
    expect_bundle("139c0064.SA0", "00000001.PKT", packet1);
    // The slow archiver's bundle is the packet itself.
    EXPECT_TRUE(same_bytes(read_file(in_b("139c0064.MO0")), packet2));
    EXPECT_FALSE(exists(in_a("out/139c0064.DLO")));
  }
}

// B skips every *.big file without refusing it, so A's session ends with
// a file still to send: binkd keeps the flow file and marks the line it
// sent with '~'. A bundle pelgrin makes again under that name is listed
// anew, since a '~' line lists nothing, and the next session sends it.
TEST_F(BinkdTest, ABundleRemadeUnderASentNameIsListedAndSentAgain) {
  struct Case {
    const char* first_flavour;
    const char* second_flavour;
    const char* flow;    // the flow file both requests use
    const char* bundle;  // the bundle name both requests use
    const char* packet_extension;
    const char* stored_extension;  // the packet's name in the bundle
  } cases[] = {
      {"#", "^", "139c0064.DLO", "139c0064.SA0", ".OUT", ".PKT"},
      {"d", "g", "139c0064.dlo", "139c0064.sa0", ".out", ".pkt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow);
    make_nodes(c.flow, "hold-skipped 0\n", "skip all 0 *.big\n");
    interop::BinkdServer server_b;
    ASSERT_EQ(server_b.start(binkd_, b_), "");
    const std::string flow = in_a(std::string("out/") + c.flow);
    const std::string bundle = std::string("out/") + c.bundle;
    write_file(in_a("file.big"), "a file the peer skips");

    put_packet(std::string("00000001") + c.packet_extension);
    pack(std::string("pelgrin pk/00000001 out/139c0064 ") + bundle + " " +
         c.first_flavour + "\r\n");
    write_file(flow, read_file(flow) + "^file.big\r\n");
    ASSERT_EQ(interop::poll(binkd_, a_, b_), "");
    EXPECT_EQ(list_dir(b_.inbound()), std::vector<std::string>{c.bundle});
    EXPECT_EQ(read_file(flow), "~" + bundle + "\r\n^file.big\r\n");
    EXPECT_EQ(fs::file_size(in_a(bundle)), 0u);
    empty_inbound_of_b();

    std::string packet2 =
        put_packet(std::string("00000002") + c.packet_extension);
    pack(std::string("pelgrin pk/00000002 out/139c0064 ") + bundle + " " +
         c.second_flavour + "\r\n");
    EXPECT_EQ(read_file(flow),
              "~" + bundle + "\r\n^file.big\r\n^" + bundle + "\r\n");
    std::string remade = read_file(in_a(bundle));
    ASSERT_EQ(interop::poll(binkd_, a_, b_), "");
    EXPECT_EQ(list_dir(b_.inbound()), std::vector<std::string>{c.bundle});
    EXPECT_TRUE(same_bytes(read_file(in_b(c.bundle)), remade));
    expect_bundle(c.bundle, std::string("00000002") + c.stored_extension,
                  packet2);
    EXPECT_EQ(read_file(flow),
              "~" + bundle + "\r\n^file.big\r\n~" + bundle + "\r\n");
    EXPECT_FALSE(exists(in_a(bundle)));
    EXPECT_TRUE(exists(in_a("file.big")));
  }
}

}  // namespace
