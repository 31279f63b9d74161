// One pack request: the words of a batch line, or the command line of a
// direct run. Word 0 is the command word, then the packet base path, the
// destination base path, the bundle path, the flavour word and, optionally,
// the archiver name or "LOC".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/archivers.h"
#include "packer/launch.h"
#include "packer/log.h"
#include "packer/outbound.h"
#include "packer/settings.h"

namespace packer {

// The run-wide state that requests read and change.
struct PackerRun {
  PackerSettings settings;
  Log log;
  ArchiverTable archivers;
  ProgramCache programs;
  // 0 for upper-case names, 1 for lower-case; set by every request from its
  // flavour word, read at the end of a batch run.
  int case_index = 1;
};

// The parts of a request's file names, indexed by case_index.
struct CaseNames {
  const char* packet_extension;
  const char* temp_packet_extension;
  const char* flow_extension;
  const char* busy_extension;
  const char* busy_temp_extension;
  char after_nine;     // the step that follows "9" in a bundle name
  char step_limit;     // a last character at or above it is not stepped
};

extern const CaseNames kCaseNames[2];

// The names of the request being done. The bundle path is word 3 itself,
// so a stepped bundle name is the one written to any side file later.
struct CurrentRequest {
  char flavour = 0;  // "#" or "^" once the request passed the flavour test
  std::optional<std::string> archiver_name;  // none for a move-only request
  std::string packet_path;
  std::string temp_packet_path;
  std::string flow_path;
  std::string busy_path;
  std::string busy_temp_path;
};

// Does one request with `words` (at least five: word 0 and the four
// required arguments). A request that cannot be done is logged and kept in
// a side file; nothing is returned, the run goes on.
void process_line(PackerRun& run, std::vector<std::string>& words);

// Deletes the empty bundle named by word 3. When that fails the request goes
// to the ErrorFile and the busy flag is given back. Returns true when the
// request goes on.
bool delete_empty_bundle(PackerRun& run, const std::vector<std::string>& words,
                         const BusyFlag& flag);

}  // namespace packer
