// A stand-in for an archiver or a move command in tests. Leading options
// say what to do; the remaining arguments are the ones under test.
//   --log=FILE    append one line to FILE: the arguments, separated by '|'
//   --move        rename the first argument to the second (a move command)
//   --append      append the second argument's bytes to the first (a
//                 crude archiver: bundle, then file)
//   --signal=N    end by signal N
//   --exit=N      end with exit code N (default 0)
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string log_path;
  bool move = false;
  bool append = false;
  int signal_number = 0;
  int exit_code = 0;
  std::vector<std::string> args;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--log=", 0) == 0)
      log_path = arg.substr(6);
    else if (arg == "--move")
      move = true;
    else if (arg == "--append")
      append = true;
    else if (arg.rfind("--signal=", 0) == 0)
      signal_number = std::atoi(arg.c_str() + 9);
    else if (arg.rfind("--exit=", 0) == 0)
      exit_code = std::atoi(arg.c_str() + 7);
    else
      break;
  }
  for (; i < argc; ++i) args.push_back(argv[i]);

  if (!log_path.empty()) {
    std::ofstream log(log_path, std::ios::binary | std::ios::app);
    for (std::size_t k = 0; k < args.size(); ++k)
      log << (k > 0 ? "|" : "") << args[k];
    log << "\n";
  }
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
  if (signal_number != 0) std::raise(signal_number);
  return exit_code;
}
