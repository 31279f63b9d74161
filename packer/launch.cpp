#include "packer/launch.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "packer/text.h"
#include "platform/file.h"
#include "platform/process.h"

namespace packer {

namespace {

constexpr std::size_t kMaxItemLength = 80;
constexpr std::size_t kMaxCommandLength = 128;  // item lengths added up
constexpr int kRefused = 255;
constexpr int kNotStarted = -1;

// Setups written for the other platform name their programs without the
// extension; the name as written is tried before these.
constexpr const char* kExtensions[] = {".com", ".exe", ".bat", ".cmd"};

enum class Probe { Exists, NotFound, Error };

// Errors that say there is no such program at this place, so that the
// search may go on at the next. A PATH directory that this user may not
// search (EACCES) holds no program for them either.
bool is_not_found(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ||
         error == ELOOP || error == EACCES;
}

Probe probe(const std::string& path) {
  platform::FileStatus status = platform::file_status(path);
  if (status.error != 0)
    return is_not_found(status.error) ? Probe::NotFound : Probe::Error;
  // A directory can never be started: one that shares the program's name
  // (in the current directory, say) must not hide the program on PATH.
  return status.kind == platform::FileKind::Directory ? Probe::NotFound
                                                      : Probe::Exists;
}

enum class Outcome { Ran, NotFound, Failed };

struct Attempt {
  Outcome outcome = Outcome::NotFound;
  int exit_code = kNotStarted;
  std::string path;  // the file found, when one exists
};

Attempt start(const std::string& path, const std::vector<std::string>& args) {
  platform::ProcessResult result = platform::run_process(path, args);
  if (result.status != platform::StartStatus::Exited)
    return {Outcome::Failed, kNotStarted, path};
  return {Outcome::Ran, result.exit_code, path};
}

// Starts the first name that exists: `path` as written and, when its file
// part has no dot, `path` with each extension. Once a name exists no other
// is tried, even if it cannot be started. When none exists, the outcome is
// that of the last test.
Attempt try_name(const std::string& path,
                 const std::vector<std::string>& args) {
  std::size_t slash = path.rfind('/');
  std::size_t file_part = slash == std::string::npos ? 0 : slash + 1;
  std::size_t extensions = path.find('.', file_part) == std::string::npos
                               ? std::size(kExtensions)
                               : 0;
  Probe last = probe(path);
  if (last == Probe::Exists) return start(path, args);
  for (std::size_t i = 0; i < extensions; ++i) {
    std::string candidate = path + kExtensions[i];
    last = probe(candidate);
    if (last == Probe::Exists) return start(candidate, args);
  }
  return {last == Probe::NotFound ? Outcome::NotFound : Outcome::Failed,
          kNotStarted, ""};
}

// The first attempt and, when it finds nothing, the PATH search.
Attempt search(const std::string& name, const std::vector<std::string>& args,
               bool search_path) {
  bool has_directory = name.find('/') != std::string::npos;
  Attempt attempt = try_name(has_directory ? name : "./" + name, args);
  if (attempt.outcome != Outcome::NotFound || !search_path || has_directory)
    return attempt;

  std::string path;
  if (!platform::get_environment("PATH", path)) return attempt;
  for (const std::string& entry : split_words(path, ":")) {
    std::string candidate = entry;
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(name);
    if (candidate.size() >= platform::kMaxPathLength)
      return {Outcome::Failed, kNotStarted, ""};
    attempt = try_name(candidate, args);
    if (attempt.outcome != Outcome::NotFound) return attempt;
  }
  return attempt;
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
    if (probe(known->second) == Probe::Exists)
      return start(known->second, args).exit_code;
    programs.found.erase(known);
  }
  Attempt attempt = search(name, args, search_path);
  if (attempt.outcome == Outcome::Ran) programs.found[name] = attempt.path;
  return attempt.exit_code;
}

}  // namespace packer
