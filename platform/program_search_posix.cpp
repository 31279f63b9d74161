#include "platform/program_search.h"

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"

namespace platform {

namespace {

// Setups written for the other platform name their programs without the
// extension; the name as written is tried before these.
constexpr const char* kExtensions[] = {".com", ".exe", ".bat", ".cmd"};

SearchOutcome probe(const std::string& path) {
  FileStatus status = file_status(path);
  // A PATH directory that this user may not search (EACCES) holds no
  // program for them either: the search goes on at the next.
  if (!status.error.ok())
    return status.error.outcome == Outcome::NotFound ||
                   status.error.code == EACCES
               ? SearchOutcome::NotFound
               : SearchOutcome::Failed;
  // A directory can never be started: one that shares the program's name
  // (in the current directory, say) must not hide the program on PATH.
  return status.kind == FileKind::Directory ? SearchOutcome::NotFound
                                            : SearchOutcome::Found;
}

// The first of `path` and, when its file part has no dot, `path` with each
// extension, that exists. When none exists, the outcome is that of the
// last test.
ProgramSearch try_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t file_part = slash == std::string::npos ? 0 : slash + 1;
  std::size_t extensions = path.find('.', file_part) == std::string::npos
                               ? std::size(kExtensions)
                               : 0;
  SearchOutcome last = probe(path);
  if (last == SearchOutcome::Found) return {last, path};
  for (std::size_t i = 0; i < extensions; ++i) {
    std::string candidate = path + kExtensions[i];
    last = probe(candidate);
    if (last == SearchOutcome::Found) return {last, candidate};
  }
  return {last, ""};
}

// The entries of PATH, split at ":"; empty entries name nothing.
std::vector<std::string> path_entries(const std::string& path) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) entries.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

}  // namespace

ProgramSearch find_program(const std::string& name, bool search_path) {
  bool has_directory = name.find('/') != std::string::npos;
  ProgramSearch found = try_name(has_directory ? name : "./" + name);
  if (found.outcome != SearchOutcome::NotFound || !search_path || has_directory)
    return found;

  std::string path;
  if (!get_environment("PATH", path)) return found;
  for (std::string candidate : path_entries(path)) {
    if (candidate.back() != '/') candidate.push_back('/');
    candidate.append(name);
    if (candidate.size() >= kMaxPathLength) return {SearchOutcome::Failed, ""};
    found = try_name(candidate);
    if (found.outcome != SearchOutcome::NotFound) return found;
  }
  return found;
}

bool program_still_there(const std::string& path) {
  return probe(path) == SearchOutcome::Found;
}

}  // namespace platform
