// dunmoc in a bad-mail directory of 100,000 stored messages: how long the
// scan for the next number plus the writing takes, and the cleaning with
// none or all of the messages to delete. Run by hand:
//   build/bench/bench/dunmoc_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "badmsg/clean.h"
#include "badmsg/msg_header.h"
#include "badmsg/settings.h"
#include "badmsg/write_message.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 100000;

fs::path g_root;

// A stored message of `from`, as the tosser leaves one in the bad area.
std::string message_from(const std::string& from) {
  badmsg::MsgHeader header;
  header.from_name = from;
  header.to_name = "All";
  header.subject = "Re: bench";
  header.date_time = "Sun 12 Aug 01 01:27";
  std::string bytes;
  badmsg::encode_header(header, bytes);
  bytes += "AREA:R50.SYSOP\r\rA message of an area this node does not have.\r";
  bytes.push_back('\0');
  return bytes;
}

// Fills `dir` with messages 1 to kMessages of `from`.
void fill(const fs::path& dir, const std::string& from) {
  fs::create_directories(dir);
  const std::string bytes = message_from(from);
  for (int i = 1; i <= kMessages; ++i) {
    std::ofstream out(dir / (std::to_string(i) + ".MSG"), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

badmsg::WriterSettings settings_for(const fs::path& dir) {
  badmsg::WriterSettings settings;
  settings.origin = {2, 5020, 1, 0};
  settings.destination = {2, 5020, 100, 0};
  settings.area_tag = "R50.SYSOP";
  settings.bad_area_dir = dir.string();
  return settings;
}

// Scans 100,000 foreign messages for the highest number and writes
// 100001.MSG; the file is removed again outside the timing.
void BM_WriteMessage(benchmark::State& state) {
  const fs::path dir = g_root / "foreign";
  badmsg::WriterSettings settings = settings_for(dir);
  const std::string pattern = badmsg::scan_pattern(settings);
  for (auto _ : state) {
    if (badmsg::write_empty_message(settings, pattern) != 0)
      state.SkipWithError("write failed");
    state.PauseTiming();
    fs::remove(dir / "100001.MSG");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WriteMessage)->Unit(benchmark::kMillisecond);

// Reads the sender of 100,000 foreign messages and deletes none.
void BM_CleanNoneMarked(benchmark::State& state) {
  const fs::path dir = g_root / "foreign";
  badmsg::WriterSettings settings = settings_for(dir);
  const std::string pattern = badmsg::scan_pattern(settings);
  for (auto _ : state) badmsg::clean_messages(settings, pattern);
}
BENCHMARK(BM_CleanNoneMarked)->Unit(benchmark::kMillisecond);

// Deletes 100,000 messages of dunmoc's; they are written again, outside the
// timing, before each round.
void BM_CleanAllMarked(benchmark::State& state) {
  const fs::path dir = g_root / "marked";
  badmsg::WriterSettings settings = settings_for(dir);
  const std::string pattern = badmsg::scan_pattern(settings);
  for (auto _ : state) {
    state.PauseTiming();
    fill(dir, badmsg::kMarker);
    state.ResumeTiming();
    badmsg::clean_messages(settings, pattern);
  }
  if (!fs::is_empty(dir)) state.SkipWithError("messages left behind");
}
BENCHMARK(BM_CleanAllMarked)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::random_device seed;
  g_root = fs::temp_directory_path() /
           ("dunmoc-bench-" + std::to_string(std::mt19937(seed())() % 1000000));
  fill(g_root / "foreign", "Sysop");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_root);
  return 0;
}
