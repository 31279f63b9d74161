#include "packer/launch.h"

#include <algorithm>
#include <cstddef>

#include "packer/text.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/program_search.h"

namespace packer {

namespace {

constexpr std::size_t kMaxItemLength = 80;
constexpr std::size_t kMaxCommandLength = 128;  // item lengths added up
constexpr int kRefused = 255;
constexpr int kNotStarted = -1;

// Runs the program file found at `path`. Returns its exit code, or
// kNotStarted when it could not be started.
int start(const std::string& path, const std::vector<std::string>& args) {
  platform::ProcessResult result = platform::run_process(path, args);
  if (result.status != platform::StartStatus::Exited) return kNotStarted;
  return result.exit_code;
}

}  // namespace

int run_program(const PackerSettings& settings, Log& log,
                ProgramCache& programs, const std::vector<std::string>& argv) {
  if (argv.empty()) return kNotStarted;
  std::size_t total = 0;
  std::size_t examined = std::min(argv.size(), kMaxItems);
  for (std::size_t i = 0; i < examined; ++i) {
    total += argv[i].size();
    if (argv[i].size() > kMaxItemLength) {
      log_msg(log, "Too long path ", argv[i]);
      return kRefused;
    }
    if (total > kMaxCommandLength) {
      log_msg(log, "Too long command line built for archiver running");
      return kRefused;
    }
  }
  // Only a move command of many words makes so many items; running the
  // first 20 alone would run a different command.
  if (argv.size() > kMaxItems) {
    log_msg(log, "Too long command line built for archiver running");
    return kRefused;
  }
  return launch_program(argv[0], argv, !settings.no_path_search, programs);
}

int run_move(const PackerSettings& settings, Log& log, ProgramCache& programs,
             const std::string& source, const std::string& target) {
  // Only the blank separates: a tab belongs to its word.
  std::vector<std::string> argv = split_words(settings.move_command, " ");
  if (argv.empty()) return kNotStarted;
  argv.push_back(source);
  argv.push_back(target);
  return run_program(settings, log, programs, argv);
}

int launch_program(const std::string& name,
                   const std::vector<std::string>& argv, bool search_path,
                   ProgramCache& programs) {
  // The program gets the words of the command line that the items make, so
  // an item holding blanks reaches it as several arguments; nothing quotes.
  std::string command_line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) command_line.push_back(' ');
    command_line.append(argv[i]);
  }
  std::vector<std::string> args = split_words(command_line, kBlanks);
  if (name.empty() || args.empty()) return kNotStarted;

  auto known = programs.found.find(name);
  if (known != programs.found.end()) {
    if (platform::program_still_there(known->second))
      return start(known->second, args);
    programs.found.erase(known);
  }
  platform::ProgramSearch found = platform::find_program(name, search_path);
  if (found.outcome != platform::SearchOutcome::Found) return kNotStarted;
  int exit_code = start(found.path, args);
  if (exit_code != kNotStarted) programs.found[name] = found.path;
  return exit_code;
}

}  // namespace packer
