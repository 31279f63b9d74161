// What the packer costs beside the work it has to do: its own cost per
// request when no archiver runs, a batch of such requests against its
// floor, flow_append on a long flow file, and a batch of zip requests
// against the same zip commands run by a minimal program that takes the
// busy flags and scans the flow file, without syncs and with them.
// Run by hand: build with the bench preset, then
//   build/bench/bench/packer_bench
// Results go to standard error (standard output takes the trace lines).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "packer/flow_file.h"
#include "packer/pelgrin.h"
#include "packer/request.h"
#include "platform/file.h"
#include "platform/file_stamp.h"
#include "platform/process.h"
#include "platform/text_stream.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, entered for the
// time of one benchmark and removed afterwards.
class ScratchDir {
 public:
  ScratchDir() : previous_(fs::current_path()) {
    std::random_device seed;
    path_ =
        fs::temp_directory_path() / ("packer-bench-" + std::to_string(seed()));
    fs::create_directories(path_);
    fs::current_path(path_);
  }
  ~ScratchDir() {
    fs::current_path(previous_);
    fs::remove_all(path_);
  }

 private:
  fs::path previous_;
  fs::path path_;
};

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const int kBusyRequests = 10000;
const int kBusyDestinations = 100;

// An outbound whose destinations are all held busy by another program, and
// one packet.
void make_busy_outbound() {
  fs::create_directories("in");
  fs::create_directories("out");
  for (int d = 0; d < kBusyDestinations; ++d)
    write("out/" + std::to_string(d) + ".BSY", "");
  write("in/p.OUT", "packet");
}

std::string destination(int request) {
  return "out/" + std::to_string(request % kBusyDestinations);
}

// A flow file of 100,000 lines that lists out/last.MO0 last.
std::string make_long_flow_file() {
  std::string flow;
  for (int i = 0; i < 99999; ++i)
    flow += "^out/" + std::to_string(i) + ".TU0\r\n";
  flow += "#out/last.MO0\r\n";
  write("n.DLO", flow);
  return flow;
}

// The bare file operations of one request to a busy destination: the
// packet tested, the trace line, the temporary flag made (with `holder` in
// it when given, and then the flag in the way read to judge it once the
// rename is refused), the temporary flag deleted, and `side_line` appended
// to `side_file`.
void bare_busy_request(const std::string& dest, const std::string* holder,
                       const std::string& side_file,
                       const std::string& side_line) {
  benchmark::DoNotOptimize(platform::file_exists("in/p.OUT"));
  const std::string flag = dest + ".BSY";
  const std::string temp = dest + ".XQW";
  platform::text_stdout().write("bsy_create() at \"" + flag + "\"\n");
  if (holder == nullptr) {
    platform::file_create_exclusive(temp);
  } else {
    platform::File file;
    file.open(temp, platform::OpenMode::CreateNew);
    file.write(holder->data(), holder->size());
    file.close();
  }
  if (!platform::file_rename_noreplace(temp, flag).ok() && holder != nullptr) {
    platform::FileStamp stamp;
    platform::read_file_stamp(flag, 128, stamp);
    benchmark::DoNotOptimize(stamp);
  }
  platform::file_delete(temp);
  platform::TextWriter side;
  side.open_append(side_file);
  side.write(side_line + "\n");
  side.close();
}

// 10,000 requests to destinations held busy by another program: each one
// tests the packet, tries the flag and appends the request to the LeftFile.
void BM_RequestToBusyDestination(benchmark::State& state) {
  ScratchDir dir;
  make_busy_outbound();
  packer::PackerRun run;
  run.log.program_name = "pelgrin";
  std::vector<std::vector<std::string>> requests;
  for (int r = 0; r < kBusyRequests; ++r)
    requests.push_back(
        {"pelgrin", "in/p", destination(r), destination(r) + ".MO0", "#"});
  for (auto _ : state) {
    for (std::vector<std::string>& words : requests)
      packer::process_line(run, words);
    platform::text_stdout().flush();
    state.PauseTiming();
    fs::remove("S");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBusyRequests);
}
BENCHMARK(BM_RequestToBusyDestination)->Unit(benchmark::kMillisecond);

// The same file operations done bare: the packet test, the exclusive
// creation, the refused rename and the delete of the temporary flag, the
// trace line, and one side-file line appended.
void BM_BareOperationsOfABusyRequest(benchmark::State& state) {
  ScratchDir dir;
  make_busy_outbound();
  std::vector<std::string> dests;
  for (int r = 0; r < kBusyRequests; ++r) dests.push_back(destination(r));
  for (auto _ : state) {
    for (const std::string& dest : dests) {
      bare_busy_request(dest, nullptr, "S",
                        "pelgrin in/p " + dest + " " + dest + ".MO0 # ");
    }
    platform::text_stdout().flush();
    state.PauseTiming();
    fs::remove("S");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBusyRequests);
}
BENCHMARK(BM_BareOperationsOfABusyRequest)->Unit(benchmark::kMillisecond);

// flow_append on a flow file of 100,000 lines that lists the bundle last:
// the whole file is read once, nothing is written.
void BM_FlowAppendOnLongFlowFile(benchmark::State& state) {
  ScratchDir dir;
  std::string flow = make_long_flow_file();
  packer::Log log;
  for (auto _ : state) {
    packer::FlowFile flow;
    packer::flow_open(log, flow, "n.DLO");
    packer::flow_append(log, flow, '#', "out/last.MO0");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(flow.size()));
}
BENCHMARK(BM_FlowAppendOnLongFlowFile)->Unit(benchmark::kMillisecond);

// Reading the same file bare, in the same block size, for comparison.
void BM_BareReadOfLongFlowFile(benchmark::State& state) {
  ScratchDir dir;
  std::string flow = make_long_flow_file();
  for (auto _ : state) {
    platform::File file;
    file.open("n.DLO", platform::OpenMode::Read);
    char buffer[16384];
    std::size_t got = 0;
    std::size_t lines = 0;
    while (file.read(buffer, sizeof buffer, got).ok() && got > 0)
      for (std::size_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(flow.size()));
}
BENCHMARK(BM_BareReadOfLongFlowFile)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// The least a packer must do for one request, done by a minimal program:
// take both busy flags, scan the flow file, run the archiver, list the
// bundle, delete the packet and give the flags back. With `synced`, the
// minimal safe program: the bundle, the flow file and their directory are
// synced before the packet is deleted.
void minimal_request(const std::string& dest, const std::string& packet,
                     bool synced) {
  for (const char* ext : {"BSY", "bsy"}) {
    std::string temp = dest + (ext[0] == 'B' ? ".XQW" : ".xqw");
    platform::file_create_exclusive(temp);
    platform::file_rename_noreplace(temp, dest + "." + ext);
  }
  std::string bundle = dest + ".MO0";
  std::string line = "#" + bundle + "\r\n";
  platform::File flow;
  flow.open(dest + ".DLO", platform::OpenMode::ReadAppendNoWait);
  std::string listed;
  char buffer[16384];
  std::size_t got = 0;
  while (flow.read(buffer, sizeof buffer, got).ok() && got > 0)
    listed.append(buffer, got);
  platform::run_process("/usr/bin/zip", "zip -j -q " + bundle + " " + packet);
  if (listed.find(line) == std::string::npos)
    flow.write(line.data(), line.size());
  if (synced) {
    flow.sync();
    platform::File archive;
    archive.open(bundle, platform::OpenMode::Read);
    archive.sync();
    int dir = ::open(platform::directory_of(bundle).c_str(), O_RDONLY);
    ::fsync(dir);
    ::close(dir);
  }
  flow.close();
  platform::file_delete(packet);
  platform::file_delete(dest + ".bsy");
  platform::file_delete(dest + ".BSY");
}

// 300 pack requests with zip, against the minimal program above doing the
// same zip commands on the same files, without syncs and with them. All
// three run in each iteration, in turn in a rotating order, so that all see
// the same machine; the counter "ratio" is packer time over the minimal
// time without syncs, "synced_ratio" the minimal safe program's over it.
// The argument is the size of each packet in bytes.
void BM_ZipBatchAgainstMinimalProgram(benchmark::State& state) {
  ScratchDir dir;
  const int kRequests = 300;
  const int kDestinations = 10;
  write("compress.cfg",
        "Archiver ZIP\nAdd zip -j -q %a %f\nIdent -22,504b0506\nEnd\n");
  std::string batch;
  for (int r = 0; r < kRequests; ++r) {
    std::string dest = "out/" + std::to_string(r % kDestinations);
    batch += "pelgrin in/" + std::to_string(r) + " " + dest + " " + dest +
             ".MO0 #\n";
  }
  write("hobrun.bat", batch);
  std::string packet_bytes(static_cast<std::size_t>(state.range(0)), 'p');
  double totals[3] = {0, 0, 0};  // packer, minimal, minimal synced
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* d :
         {"in", "out", "direct", "direct_in", "synced", "synced_in"}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    for (int r = 0; r < kRequests; ++r) {
      write("in/" + std::to_string(r) + ".OUT", packet_bytes);
      write("direct_in/" + std::to_string(r) + ".PKT", packet_bytes);
      write("synced_in/" + std::to_string(r) + ".PKT", packet_bytes);
    }
    // What the packets' writing left dirty is not any program's to sync.
    ::sync();
    state.ResumeTiming();
    auto run = [&](int which) {
      auto start = std::chrono::steady_clock::now();
      if (which == 0) {
        if (packer::run_pelgrin({"pelgrin", "@hobrun.bat", "-nlog"}) != 0 ||
            !fs::is_empty("in"))
          state.SkipWithError("the packer left packets");
      } else {
        const std::string out = which == 1 ? "direct/" : "synced/";
        const std::string in = which == 1 ? "direct_in/" : "synced_in/";
        for (int r = 0; r < kRequests; ++r)
          minimal_request(out + std::to_string(r % kDestinations),
                          in + std::to_string(r) + ".PKT", which == 2);
      }
      totals[which] += seconds_since(start);
    };
    for (int i = 0; i < 3; ++i) run((round + i) % 3);
    ++round;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["packer_s"] = totals[0] / n;
  state.counters["minimal_s"] = totals[1] / n;
  state.counters["synced_s"] = totals[2] / n;
  state.counters["ratio"] = totals[0] / totals[1];
  state.counters["synced_ratio"] = totals[2] / totals[1];
}
BENCHMARK(BM_ZipBatchAgainstMinimalProgram)
    ->Unit(benchmark::kSecond)
    ->Iterations(6)
    ->Arg(2 << 10)
    ->Arg(32 << 10);

// A batch of 10,000 requests to destinations held busy, run as pelgrin runs
// it (the batch file read, each line noted in the progress file, the
// LeftFile lines made durable before the run ends), against its floor: what
// each request must do (the packet tested, the temporary flag made with its
// holder's line, the refused rename, the flag in the way read to judge it,
// the temporary flag deleted, the trace line, one side-file line), the
// batch file read, and one sync at the end. The counter "ratio" is the
// batch's time over the floor's.
void BM_BusyBatchAgainstItsFloor(benchmark::State& state) {
  ScratchDir dir;
  make_busy_outbound();
  write("compress.cfg",
        "Archiver ZIP\nAdd zip -j -q %a %f\nIdent -22,504b0506\nEnd\n");
  std::string batch;
  for (int r = 0; r < kBusyRequests; ++r)
    batch +=
        "pelgrin in/p " + destination(r) + " " + destination(r) + ".MO0 #\n";
  write("hobrun.bat", batch);
  const std::string holder = "4711 node 0123456789abcdef 4711 123456\n";
  double batch_total = 0, floor_total = 0;
  int round = 0;
  for (auto _ : state) {
    auto run_batch = [&] {
      auto start = std::chrono::steady_clock::now();
      if (packer::run_pelgrin({"pelgrin", "@hobrun.bat", "-nlog"}) != 0)
        state.SkipWithError("the batch run failed");
      platform::text_stdout().flush();
      batch_total += seconds_since(start);
    };
    auto run_floor = [&] {
      auto start = std::chrono::steady_clock::now();
      platform::TextReader reader;
      reader.open("hobrun.bat");
      std::string line;
      for (int r = 0;
           reader.read_line(line, 4096) == platform::ReadStatus::Line; ++r) {
        bare_busy_request(destination(r), &holder, "T", line);
      }
      platform::make_durable({"T"});
      platform::text_stdout().flush();
      floor_total += seconds_since(start);
    };
    if (round++ % 2 == 0) {
      run_batch();
      run_floor();
    } else {
      run_floor();
      run_batch();
    }
    state.PauseTiming();
    fs::remove("S");
    fs::remove("T");
    state.ResumeTiming();
  }
  state.counters["batch_s"] = batch_total / static_cast<double>(round);
  state.counters["floor_s"] = floor_total / static_cast<double>(round);
  state.counters["ratio"] = batch_total / floor_total;
}
BENCHMARK(BM_BusyBatchAgainstItsFloor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
