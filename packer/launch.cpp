#include "packer/launch.h"

#include <algorithm>
#include <cstddef>

#include "common/ascii.h"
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
// What a move command that could not move the file ends with.
constexpr int kMoveFailed = 1;

// The program word of the command interpreter's own move command.
const char* const kInterpreterMove = "move";

// Checks `argv` against the limits on a command line. Returns 0 when it
// passes, else kRefused after the log line.
int check_limits(Log& log, const std::vector<std::string>& argv) {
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
  return 0;
}

// Where the program of `name` is: where it was found before in this run,
// if it is still there, or else where the search finds it.
platform::ProgramSearch locate(const std::string& name, bool search_path,
                               ProgramCache& programs) {
  auto known = programs.found.find(name);
  if (known != programs.found.end()) {
    if (platform::program_still_there(known->second))
      return {platform::SearchOutcome::Found, known->second};
    programs.found.erase(known);
  }
  return platform::find_program(name, search_path);
}

// Runs the program file found at `path` for `name`. Returns its exit code,
// or kNotStarted when it could not be started; sets `signaled` when a signal
// ended it.
int start(const std::string& name, const std::string& path,
          const std::vector<std::string>& argv, ProgramCache& programs,
          bool& signaled) {
  // The items make the command line; nothing quotes, so an item holding
  // blanks reaches the program as several arguments.
  std::string command_line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) command_line.push_back(' ');
    command_line.append(argv[i]);
  }
  platform::ProcessResult result = platform::run_process(path, command_line);
  if (result.status != platform::StartStatus::Exited) return kNotStarted;
  programs.found[name] = path;
  signaled = result.signaled;
  return result.exit_code;
}

// launch_program, telling also whether a signal ended the program.
int launch(const std::string& name, const std::vector<std::string>& argv,
           bool search_path, ProgramCache& programs, bool& signaled) {
  signaled = false;
  if (name.empty() || argv.empty()) return kNotStarted;
  platform::ProgramSearch found = locate(name, search_path, programs);
  if (found.outcome != platform::SearchOutcome::Found) return kNotStarted;
  return start(name, found.path, argv, programs, signaled);
}

}  // namespace

int run_program(const PackerSettings& settings, Log& log,
                ProgramCache& programs, const std::vector<std::string>& argv) {
  if (argv.empty()) return kNotStarted;
  if (int refused = check_limits(log, argv)) return refused;
  return launch_program(argv[0], argv, !settings.no_path_search, programs);
}

int run_move(const PackerSettings& settings, Log& log, ProgramCache& programs,
             const std::string& source, const std::string& target,
             bool& ended_by_signal) {
  ended_by_signal = false;
  // Only the blank separates: a tab belongs to its word.
  std::vector<std::string> argv =
      ascii::split_words(settings.move_command, " ");
  if (argv.empty()) return kNotStarted;
  argv.push_back(source);
  argv.push_back(target);
  if (!ascii::equal_ignoring_case(argv[0], kInterpreterMove)) {
    if (int refused = check_limits(log, argv)) return refused;
    return launch(argv[0], argv, !settings.no_path_search, programs,
                  ended_by_signal);
  }

  // "move /Y", the default on Windows, is no program file: without one of
  // that name, every move-only and LOC request and every end of run would
  // fail. The move is done here, as the command would do it.
  if (int refused = check_limits(log, argv)) return refused;
  platform::ProgramSearch found =
      locate(argv[0], !settings.no_path_search, programs);
  if (found.outcome == platform::SearchOutcome::Found)
    return start(argv[0], found.path, argv, programs, ended_by_signal);
  if (found.outcome != platform::SearchOutcome::NotFound) return kNotStarted;
  return platform::file_move(source, final_move_name(source, target)).ok()
             ? 0
             : kMoveFailed;
}

std::string final_move_name(const std::string& source,
                            const std::string& target) {
  if (platform::file_status(target).kind != platform::FileKind::Directory)
    return target;
  std::size_t slash = platform::find_last_separator(source);
  std::string name =
      slash == std::string::npos ? source : source.substr(slash + 1);
  return join_path(target, platform::kPathSeparator, name);
}

int launch_program(const std::string& name,
                   const std::vector<std::string>& argv, bool search_path,
                   ProgramCache& programs) {
  bool signaled = false;
  return launch(name, argv, search_path, programs, signaled);
}

}  // namespace packer
