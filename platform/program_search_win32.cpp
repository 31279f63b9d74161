#include "platform/program_search.h"

#include <iterator>
#include <vector>

#include <windows.h>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// Tried in this order when the file part of a name has no dot, as the
// command interpreter does.
constexpr const char* kExtensions[] = {".com", ".exe", ".bat", ".cmd"};

// Whether a file or directory of this name exists. A directory counts: it
// ends the search, and starting it then fails. Only a "not found" error
// lets the search go on at the next place.
SearchOutcome probe(const std::string& path) {
  if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    return SearchOutcome::Found;
  return last_error().outcome == Outcome::NotFound ? SearchOutcome::NotFound
                                                   : SearchOutcome::Failed;
}

// Where the file part of a name begins: after its last "\" or "/", or,
// without either, after its first ":" (the drive of "c:za").
std::size_t file_part_start(const std::string& name) {
  std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  std::size_t colon = name.find(':');
  return colon == std::string::npos ? 0 : colon + 1;
}

// A name whose file part has a dot is complete and tried as it is; any
// other is tried with each extension and never bare. When nothing exists,
// the outcome is that of the last test.
ProgramSearch try_name(const std::string& path) {
  if (path.find('.', file_part_start(path)) != std::string::npos) {
    SearchOutcome outcome = probe(path);
    return {outcome, outcome == SearchOutcome::Found ? path : ""};
  }
  SearchOutcome last = SearchOutcome::NotFound;
  for (const char* extension : kExtensions) {
    std::string candidate = path + extension;
    last = probe(candidate);
    if (last == SearchOutcome::Found) return {last, candidate};
  }
  return {last, ""};
}

// The entries of PATH: separated by ";", except between double quotes,
// which are removed. Runs of ";" make no empty entries.
std::vector<std::string> path_entries(const std::string& path) {
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false;
  for (char c : path) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry.push_back(c);
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

// A network share may be unreachable for a moment, or refuse us, without
// that saying anything about the entries after it.
bool is_network_path(const std::string& entry) {
  return entry.size() >= 2 && is_path_separator(entry[0]) &&
         is_path_separator(entry[1]);
}

}  // namespace

ProgramSearch find_program(const std::string& name, bool search_path) {
  bool has_directory = name.find_first_of("\\/:") != std::string::npos;
  ProgramSearch found = try_name(has_directory ? name : ".\\" + name);
  // A name holding "\" is still searched, appended to each entry; one
  // holding "/" is not.
  if (found.outcome != SearchOutcome::NotFound || !search_path ||
      name.find('/') != std::string::npos)
    return found;

  std::string path;
  if (!get_environment("PATH", path)) return found;
  for (const std::string& entry : path_entries(path)) {
    std::string candidate = entry;
    if (!is_path_separator(candidate.back())) candidate.push_back('\\');
    candidate.append(name);
    if (candidate.size() >= kMaxPathLength) return {SearchOutcome::Failed, ""};
    found = try_name(candidate);
    if (found.outcome == SearchOutcome::Found) return found;
    if (found.outcome == SearchOutcome::Failed && !is_network_path(entry))
      return found;
  }
  return {SearchOutcome::NotFound, ""};
}

bool program_still_there(const std::string& path) {
  return probe(path) == SearchOutcome::Found;
}

}  // namespace platform
