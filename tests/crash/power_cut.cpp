#include "tests/crash/power_cut.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "tests/crash/stopped_run.h"
#include "tests/crash/sweep.h"
#include "tests/support/fault_env.h"

namespace crash {

namespace {

constexpr std::chrono::seconds kTimerWait{6};

std::string in(const std::string& dir, const char* name) {
  return dir + "/" + name;
}

// A journal commit as any program on the file system causes: an unrelated
// file written and synced.
std::string commit_journal(const std::string& dir) {
  const std::string path = in(dir, "commit");
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot open " + path;
  bool synced = ::write(fd, "c", 1) == 1 && ::fsync(fd) == 0;
  ::close(fd);
  return synced ? "" : "cannot sync " + path;
}

std::vector<std::string> shim_env(const std::string& listing, unsigned long k,
                                  const Cut& cut) {
  std::vector<std::string> env = testing_support::fault_shim_env("");
  env.push_back("FAULT_SHIM_TRACE=" + listing);
  if (cut.tosser != nullptr)
    env.push_back(std::string("FAULT_SHIM_APPEND=") + cut.tosser);
  if (k > 0) env.push_back("FAULT_SHIM_STOP=SIGSTOP:" + std::to_string(k));
  if (cut.syncs_left_out) env.push_back("FAULT_SHIM_NOSYNC=1");
  return env;
}

// Runs `runs` one after the other in `where` until one stops; returns it,
// or nullptr when all ended. Fills the exit codes and the failure of
// `taken`.
std::unique_ptr<StoppedRun> run_until_stopped(
    const std::vector<ProgramRun>& runs, const std::string& where,
    const std::vector<std::string>& env, Taken& taken) {
  for (const ProgramRun& run : runs) {
    auto started = std::make_unique<StoppedRun>();
    taken.failure = started->start(run.program, run.argv, where, env);
    if (!taken.failure.empty()) return nullptr;
    RunState state = started->wait(kRunLimit);
    if (state == RunState::Stopped) return started;
    if (state == RunState::TimedOut) {
      taken.failure = std::string(run.program) + " timed out";
      return nullptr;
    }
    taken.exit_codes.push_back(started->exit_code());
  }
  return nullptr;
}

}  // namespace

std::string mount_dir(const std::string& dir) { return in(dir, "mnt"); }

std::string make_template(
    const std::string& dir,
    const std::function<void(const std::string&)>& lay_out) {
  std::filesystem::create_directories(mount_dir(dir));
  std::string why = make_image(in(dir, "template.img"));
  if (!why.empty()) return why;
  MountedImage image;
  why = image.mount(in(dir, "template.img"), mount_dir(dir));
  if (!why.empty()) return why;
  lay_out(mount_dir(dir));
  return image.unmount();
}

Taken take(const std::string& dir, unsigned long k, const Cut& cut,
           const std::vector<ProgramRun>& runs) {
  Taken taken;
  const std::string listing = in(dir, "listing");
  const std::string work = in(dir, "work.img");
  std::filesystem::remove(listing);
  taken.failure = copy_image(in(dir, "template.img"), work);
  if (!taken.failure.empty()) return taken;
  MountedImage image;
  taken.failure = image.mount(work, mount_dir(dir));
  if (!taken.failure.empty()) return taken;
  std::unique_ptr<StoppedRun> stopped =
      run_until_stopped(runs, mount_dir(dir), shim_env(listing, k, cut), taken);
  if (!taken.failure.empty()) return taken;
  bool reached = stopped != nullptr;
  if (cut.commit == Commit::Forced)
    taken.failure = commit_journal(mount_dir(dir));
  else
    std::this_thread::sleep_for(kTimerWait);
  if (taken.failure.empty())
    taken.failure = copy_image(work, in(dir, "cut.img"));
  if (reached) stopped->kill();
  std::string unmounted = image.unmount();
  if (taken.failure.empty()) taken.failure = unmounted;
  std::filesystem::remove(work);
  std::vector<std::string> calls = listed_calls(listing);
  taken.calls = calls.size();
  if (k > 0 && k <= calls.size()) taken.call = calls[k - 1];
  if (taken.failure.empty() && k > 0 && !reached)
    taken.failure = "the runs never reached counted call " + std::to_string(k);
  return taken;
}

namespace {

// The programs of the next boot find the busy flags of the cut image made
// before they started. This machine does not boot again, so the flags'
// times are put before its own start instead: what a flag's holder wrote
// into it may be lost, and its time is then all that tells it is stale.
void date_flags_before_boot(const std::string& node) {
  namespace fs = std::filesystem;
  struct timespec since;
  ::clock_gettime(CLOCK_BOOTTIME, &since);
  const auto before_boot = fs::file_time_type::clock::now() -
                           std::chrono::seconds(since.tv_sec + 60);
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(node, ignored)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".bsy" || extension == ".BSY")
      fs::last_write_time(entry.path(), before_boot, ignored);
  }
}

}  // namespace

int bring_up(const std::string& dir, MountedImage& image, std::string& output) {
  int code = repair_image(in(dir, "cut.img"), output);
  std::string why = image.mount(in(dir, "cut.img"), mount_dir(dir));
  if (why.empty()) {
    date_flags_before_boot(mount_dir(dir));
    return code;
  }
  output += why;
  return -1;
}

std::string put_away(const std::string& dir, MountedImage& image) {
  std::string why = image.unmount();
  std::filesystem::remove(in(dir, "cut.img"));
  return why;
}

}  // namespace crash
