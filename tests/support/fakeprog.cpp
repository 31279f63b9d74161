// A stand-in for an archiver or a move command in tests. Leading options
// say what to do, in the order listed here; the remaining arguments are the
// ones under test.
//   --fds=FILE    (POSIX) write the numbers of the descriptors open at the
//                 start, one a line in ascending order, to FILE (before any
//                 other option opens a file of its own)
//   --holds=PATH,FILE  (Windows) write "held" to FILE when a handle that
//                 this process got at its start refers to the file PATH,
//                 else "not held"
//   --signals=FILE  (POSIX) write the SigIgn and SigBlk lines of
//                 /proc/self/status (the signals ignored and blocked at the
//                 start) to FILE
//   --log=FILE    append one line to FILE: the arguments, separated by '|'
//   --print=TEXT  write TEXT and LF to standard output, without any
//                 translation
//   --wait-for=FILE  wait until FILE exists, as a slow archiver that a test
//                 lets go on; after 120 seconds without it, end with exit
//                 code 4, so that a test that forgot it fails
//   --append-from=SOURCE:TARGET
//                 append the bytes of SOURCE to TARGET, created when
//                 missing (a tosser writing a batch line while the packer
//                 runs)
//   --copy        copy the first argument to the second (a move command
//                 that has begun, the source not yet removed)
//   --append      append the second argument's bytes to the first (a
//                 crude archiver: bundle, then file)
//   --damage=HOW  damage the first argument as a failing archiver may:
//                 "delete" it, "truncate" it to nothing, or "replace" it by
//                 other bytes
//   --hold=FILE   create FILE and wait until it is removed, or until a
//                 signal ends this process: a program still running when
//                 the test acts
//   --move        rename the first argument to the second (a move command)
//   --fill=FILE   write FILE until its file system is full, so that the
//                 next write there fails
//   --kill-parent (POSIX) end the parent process by SIGKILL, as if it
//                 crashed
//   --signal=N    end by signal N; on Windows, which has none, end at once
//                 with 128 + N, as a program killed on POSIX tells it
//   --exit=N      end with exit code N (default 0)
// An option that this OS does not have ends the program with exit code 3.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fakeprog_os.h"

namespace {

bool wait_for_file(const std::string& path) {
  constexpr auto kLimit = std::chrono::seconds(120);
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Creates `path` and waits until the test removes it. A stop signal at its
// default disposition ends the wait, and this process with it.
bool hold(const std::string& path) {
  if (!std::ofstream(path, std::ios::binary)) return false;
  while (std::filesystem::exists(path))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

bool append_from(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  std::ofstream out(target, std::ios::binary | std::ios::app);
  out << in.rdbuf();
  return in && out;
}

}  // namespace

int main(int argc, char** argv) {
  fakeprog::stop_as_the_system_does();
  std::string fds_path;
  std::string holds;
  std::string signals_path;
  std::string log_path;
  std::vector<std::string> prints;
  std::string wait_path;
  std::string append_from_arg;
  std::string fill_path;
  bool move = false;
  bool copy = false;
  std::string hold_path;
  bool kill_parent = false;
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
    else if (arg.rfind("--holds=", 0) == 0)
      holds = arg.substr(8);
    else if (arg.rfind("--print=", 0) == 0)
      prints.push_back(arg.substr(8));
    else if (arg.rfind("--signals=", 0) == 0)
      signals_path = arg.substr(10);
    else if (arg.rfind("--log=", 0) == 0)
      log_path = arg.substr(6);
    else if (arg.rfind("--wait-for=", 0) == 0)
      wait_path = arg.substr(11);
    else if (arg.rfind("--append-from=", 0) == 0)
      append_from_arg = arg.substr(14);
    else if (arg.rfind("--fill=", 0) == 0)
      fill_path = arg.substr(7);
    else if (arg == "--move")
      move = true;
    else if (arg == "--copy")
      copy = true;
    else if (arg.rfind("--hold=", 0) == 0)
      hold_path = arg.substr(7);
    else if (arg == "--kill-parent")
      kill_parent = true;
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

  if (!fds_path.empty() && !fakeprog::write_descriptors(fds_path)) return 3;
  if (!holds.empty() && !fakeprog::write_handle_check(holds)) return 3;
  if (!signals_path.empty() && !fakeprog::write_signal_lines(signals_path))
    return 3;
  for (const std::string& text : prints)
    if (!fakeprog::print_line(text)) return 3;

  if (!log_path.empty()) {
    std::ofstream log(log_path, std::ios::binary | std::ios::app);
    for (std::size_t k = 0; k < args.size(); ++k)
      log << (k > 0 ? "|" : "") << args[k];
    log << "\n";
  }
  if (!wait_path.empty() && !wait_for_file(wait_path)) return 4;
  if (!append_from_arg.empty()) {
    std::size_t colon = append_from_arg.find(':');
    if (colon == std::string::npos ||
        !append_from(append_from_arg.substr(0, colon),
                     append_from_arg.substr(colon + 1)))
      return 4;
  }
  if (copy && args.size() >= 2) {
    std::error_code error;
    std::filesystem::copy_file(
        args[0], args[1], std::filesystem::copy_options::overwrite_existing,
        error);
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
  if (!hold_path.empty() && !hold(hold_path)) return 4;
  if (move && args.size() >= 2) {
    std::error_code error;
    std::filesystem::rename(args[0], args[1], error);
    if (error) return 1;
  }
  if (!fill_path.empty() && !fakeprog::fill(fill_path)) return 5;
  if (kill_parent && !fakeprog::kill_parent()) return 3;
  if (signal_number != 0) fakeprog::end_by_signal(signal_number);
  return exit_code;
}
