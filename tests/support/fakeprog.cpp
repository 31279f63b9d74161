// A stand-in for an archiver or a move command in tests. Leading options
// say what to do; the remaining arguments are the ones under test.
//   --fds=FILE    write the numbers of the descriptors open at the start,
//                 one a line in ascending order, to FILE (before any other
//                 option opens a file of its own)
//   --log=FILE    append one line to FILE: the arguments, separated by '|'
//   --wait-for=FILE  then wait until FILE exists, as a slow archiver that
//                 a test lets go on; after 120 seconds without it, end
//                 with exit code 4, so that a test that forgot it fails
//   --move        rename the first argument to the second (a move command)
//   --append      append the second argument's bytes to the first (a
//                 crude archiver: bundle, then file)
//   --damage=HOW  then damage the first argument as a failing archiver
//                 may: "delete" it, "truncate" it to nothing, or "replace"
//                 it by other bytes
//   --signal=N    end by signal N
//   --exit=N      end with exit code N (default 0)
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace {

// The descriptors this process holds, as the kernel lists them. The
// descriptor that reads the listing is left out: it was not inherited.
bool open_descriptors(std::vector<int>& fds) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return true;
}

bool wait_for_file(const std::string& path) {
  constexpr auto kLimit = std::chrono::seconds(120);
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fds_path;
  std::string log_path;
  std::string wait_path;
  bool move = false;
  bool append = false;
  std::string damage;
  int signal_number = 0;
  int exit_code = 0;
  std::vector<std::string> args;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--fds=", 0) == 0)
      fds_path = arg.substr(6);
    else if (arg.rfind("--log=", 0) == 0)
      log_path = arg.substr(6);
    else if (arg.rfind("--wait-for=", 0) == 0)
      wait_path = arg.substr(11);
    else if (arg == "--move")
      move = true;
    else if (arg == "--append")
      append = true;
    else if (arg.rfind("--damage=", 0) == 0)
      damage = arg.substr(9);
    else if (arg.rfind("--signal=", 0) == 0)
      signal_number = std::atoi(arg.c_str() + 9);
    else if (arg.rfind("--exit=", 0) == 0)
      exit_code = std::atoi(arg.c_str() + 7);
    else
      break;
  }
  for (; i < argc; ++i) args.push_back(argv[i]);

  if (!fds_path.empty()) {
    std::vector<int> fds;
    if (!open_descriptors(fds)) return 3;
    std::ofstream out(fds_path, std::ios::binary | std::ios::trunc);
    for (int fd : fds) out << fd << "\n";
    if (!out) return 3;
  }

  if (!log_path.empty()) {
    std::ofstream log(log_path, std::ios::binary | std::ios::app);
    for (std::size_t k = 0; k < args.size(); ++k)
      log << (k > 0 ? "|" : "") << args[k];
    log << "\n";
  }
  if (!wait_path.empty() && !wait_for_file(wait_path)) return 4;
  if (move && args.size() >= 2) {
    std::error_code error;
    std::filesystem::rename(args[0], args[1], error);
    if (error) return 1;
  }
  if (append && args.size() >= 2) {
    std::ifstream in(args[1], std::ios::binary);
    if (!in) return 2;
    std::ofstream out(args[0], std::ios::binary | std::ios::app);
    out << in.rdbuf();
    if (!out) return 2;
  }
  if (!damage.empty() && !args.empty()) {
    if (damage == "delete")
      std::filesystem::remove(args[0]);
    else
      std::ofstream(args[0], std::ios::binary | std::ios::trunc)
          << (damage == "replace" ? "half-written" : "");
  }
  if (signal_number != 0) std::raise(signal_number);
  return exit_code;
}
