#include "tests/crash/crash_batches.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace crash {

namespace {

const char kConfig[] =
    "Archiver ZIP\r\nIdent 0,504b0304\r\nAdd zip -j -q %a %f\r\nEnd\r\n";

}  // namespace

const char kTosserDir[] = "tosser";

const std::vector<Batch>& batches() {
  static const std::vector<Batch> kBatches = {
      // Upper case: an existing bundle packed into twice, a new one, and a
      // tosser that writes a request while the run goes on, which the run
      // reads before its end.
      {"bundles",
       {"p pkts/e1 out/a out/a.SA0 #"},
       {"p pkts/p1 out/a out/a.SA0 #", "p pkts/p2 out/b out/b.SA0 ^",
        "p pkts/p3 out/a out/a.SA0 #"},
       {{"e1", "pkts/e1.OUT", "pkts/e1", Way::Pack, nullptr, nullptr},
        {"p1", "pkts/p1.OUT", "pkts/p1", Way::Pack, nullptr, nullptr},
        {"p2", "pkts/p2.OUT", "pkts/p2", Way::Pack, nullptr, nullptr},
        {"p3", "pkts/p3.OUT", "pkts/p3", Way::Pack, nullptr, nullptr},
        {"t1", "pkts/t1.OUT", "pkts/t1", Way::Pack, nullptr,
         "p pkts/t1 out/b out/b.SA0 ^"}},
       nullptr,
       "tosser/t1.pkt>pkts/t1.OUT@open:out/b.XQW;"
       "tosser/t1.line>hobrun.bat@open:out/b.XQW"},
      // Both letter cases: a lower-case existing bundle and a new one, a
      // destination the mailer holds (binkd's lower-case flag), and a
      // tosser that opened the batch file during the run and writes its
      // line into it after the run's last read, while the end of run puts
      // the LeftFile in the batch file's place.
      {"busy",
       {"p pkts/e2 out/c out/c.sa0 d"},
       {"p pkts/p4 out/c out/c.sa0 d", "p pkts/p5 out/d out/d.SA0 #",
        "p pkts/p6 out/e out/e.sa0 d"},
       {{"e2", "pkts/e2.out", "pkts/e2", Way::Pack, nullptr, nullptr},
        {"p4", "pkts/p4.out", "pkts/p4", Way::Pack, nullptr, nullptr},
        {"p5", "pkts/p5.OUT", "pkts/p5", Way::Pack, nullptr, nullptr},
        {"p6", "pkts/p6.out", "pkts/p6", Way::Pack, nullptr, nullptr},
        {"t2", "pkts/t2.OUT", "pkts/t2", Way::Pack, nullptr,
         "p pkts/t2 out/f out/f.SA0 #"}},
       "out/d.bsy",
       ">hobrun.bat@open:out/e.xqw;"
       "tosser/t2.pkt>pkts/t2.OUT@rename:hobrun.bat.left;"
       "tosser/t2.line>hobrun.bat@rename:hobrun.bat.left"},
      // Moves: a lower-case and an upper-case move-only request (the
      // packet waits under the bundle word's extension, in the other
      // case than the request's own packets), a LOC
      // request, a pack, a destination another packer holds, and a tosser
      // that begins a new batch file once the end of run has taken the
      // old one away.
      {"moves",
       {},
       {"p pkts/m1 out/g out/m1.OUT g", "p pkts/l1 inbound/l1.tic tic # LOC",
        "p pkts/p7 out/g out/g.SA0 #", "p pkts/p8 out/k out/k.SA0 #",
        "p pkts/m2 out/h out/m2.out #"},
       {{"m1", "pkts/m1.OUT", "pkts/m1", Way::MoveOnly, "out/m1.OUT", nullptr},
        {"l1", "pkts/l1.tic", "pkts/l1", Way::Loc, "inbound/l1.tic", nullptr},
        {"p7", "pkts/p7.OUT", "pkts/p7", Way::Pack, nullptr, nullptr},
        {"p8", "pkts/p8.OUT", "pkts/p8", Way::Pack, nullptr, nullptr},
        {"m2", "pkts/m2.out", "pkts/m2", Way::MoveOnly, "out/m2.out", nullptr},
        {"t3", "pkts/t3.OUT", "pkts/t3", Way::Pack, nullptr,
         "p pkts/t3 out/g out/g.SA0 #"}},
       "out/k.BSY",
       "tosser/t3.pkt>pkts/t3.OUT@close:hobrun.bat;"
       "tosser/t3.line>hobrun.bat@close:hobrun.bat"},
  };
  return kBatches;
}

void lay_out(const Batch& batch, const std::string& dir) {
  namespace fs = std::filesystem;
  using testing_support::write_file;
  for (const char* sub : {"pkts", "out", "inbound", kTosserDir})
    fs::create_directories(fs::path(dir) / sub);
  write_file(dir + "/compress.cfg", kConfig);
  std::string earlier;
  for (const char* line : batch.earlier) earlier += line + std::string("\r\n");
  for (const Packet& packet : batch.packets) {
    std::string bytes = packet_bytes(packet);
    if (packet.tosser_line == nullptr) {
      write_file(dir + "/" + packet.waiting, bytes);
      continue;
    }
    std::string tosser = dir + "/" + kTosserDir + "/";
    write_file(tosser + packet.name + ".pkt", bytes);
    write_file(tosser + packet.name + ".line",
               packet.tosser_line + std::string("\r\n"));
  }
  if (!earlier.empty()) {
    write_file(dir + "/earlier.bat", earlier);
    testing_support::RunResult run =
        testing_support::run(PELGRIN_PATH, {"pelgrin", "@earlier.bat"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    fs::remove(dir + "/earlier.bat");
  }
  std::string lines;
  for (const char* line : batch.lines) lines += line + std::string("\r\n");
  write_file(dir + "/hobrun.bat", lines);
  // A mailer's flag names its process, as binkd's does: a running one.
  if (batch.busy_flag != nullptr)
    write_file(dir + "/" + batch.busy_flag, std::to_string(::getpid()) + "\n");
}

std::string packet_bytes(const Packet& packet) {
  return std::string("<<packet ") + packet.name + ">>\r\n";
}

}  // namespace crash
