// What the packer costs beside the work it has to do: its own cost per
// request when no archiver runs, flow_append on a long flow file, and a
// batch of zip requests against the same zip commands run by a minimal
// program that takes the busy flags and scans the flow file.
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

#include "packer/flow_file.h"
#include "packer/pelgrin.h"
#include "packer/request.h"
#include "platform/file.h"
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
      benchmark::DoNotOptimize(platform::file_exists("in/p.OUT"));
      std::string flag = dest + ".BSY";
      platform::text_stdout().write("bsy_create() at \"" + flag + "\"\n");
      platform::file_create_exclusive(dest + ".XQW");
      platform::file_rename_noreplace(dest + ".XQW", flag);
      platform::file_delete(dest + ".XQW");
      platform::TextWriter side;
      side.open_append("S");
      side.write("pelgrin in/p " + dest + " " + dest + ".MO0 # \n");
      side.close();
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
// bundle, delete the packet and give the flags back.
void minimal_request(const std::string& dest, const std::string& packet) {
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
  flow.close();
  platform::file_delete(packet);
  platform::file_delete(dest + ".bsy");
  platform::file_delete(dest + ".BSY");
}

// 500 pack requests with zip, against the minimal program above doing the
// same zip commands on the same files. Both run in each iteration, in
// alternating order, so that both see the same machine; the counter
// "ratio" is packer time over minimal time. The argument is the size of
// each packet in bytes.
void BM_ZipBatchAgainstMinimalProgram(benchmark::State& state) {
  ScratchDir dir;
  const int kRequests = 500;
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
  double packer_total = 0, minimal_total = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* d : {"in", "out", "direct", "direct_in"}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    for (int r = 0; r < kRequests; ++r) {
      write("in/" + std::to_string(r) + ".OUT", packet_bytes);
      write("direct_in/" + std::to_string(r) + ".PKT", packet_bytes);
    }
    state.ResumeTiming();
    auto run_packer = [&] {
      auto start = std::chrono::steady_clock::now();
      packer::run_pelgrin({"pelgrin", "@hobrun.bat", "-nlog"});
      packer_total += seconds_since(start);
    };
    auto run_minimal = [&] {
      auto start = std::chrono::steady_clock::now();
      for (int r = 0; r < kRequests; ++r)
        minimal_request("direct/" + std::to_string(r % kDestinations),
                        "direct_in/" + std::to_string(r) + ".PKT");
      minimal_total += seconds_since(start);
    };
    if (round++ % 2 == 0) {
      run_packer();
      run_minimal();
    } else {
      run_minimal();
      run_packer();
    }
  }
  state.counters["packer_s"] =
      packer_total / static_cast<double>(state.iterations());
  state.counters["minimal_s"] =
      minimal_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = packer_total / minimal_total;
}
BENCHMARK(BM_ZipBatchAgainstMinimalProgram)
    ->Unit(benchmark::kSecond)
    ->Iterations(6)
    ->Arg(2 << 10)
    ->Arg(32 << 10);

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
