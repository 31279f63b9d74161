// One pack request: the words of a batch line, or the command line of a
// direct run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "packer/archivers.h"
#include "packer/batch_progress.h"
#include "packer/commit_group.h"
#include "packer/launch.h"
#include "packer/log.h"
#include "packer/settings.h"

namespace packer {

// The positions of a request's words. Word 0 is the command word (a batch
// line's program name, or argument 0 of a direct run); the packer does not
// look at it, but writes it to the side files, so that a side-file line is
// a batch line again.
constexpr std::size_t kPacketWord = 1;       // packet path, no extension
constexpr std::size_t kDestinationWord = 2;  // destination path, no extension
constexpr std::size_t kBundleWord = 3;       // the bundle, or a LOC extension
constexpr std::size_t kFlavourWord = 4;      // "#", "^", "d" or "g"
constexpr std::size_t kArchiverWord = 5;     // optional: archiver or "LOC"

// The words every request needs, and the most it may have.
constexpr std::size_t kMinWords = kFlavourWord + 1;
constexpr std::size_t kMaxWords = kArchiverWord + 1;

// The run-wide state that requests read.
struct PackerRun {
  PackerSettings settings;
  Log log;
  ArchiverTable archivers;
  ProgramCache programs;
  // The requests done since the last sync (see commit_group.h).
  CommitGroup group{log, settings.left_file};
  // The side files' sizes at the checkpoint that a stopped run noted last:
  // a line that run did again is looked for behind them.
  SideFileSizes resume_sides;
};

// The letter case of a request's names, from its flavour word (`words` has
// at least kMinWords): kLowerCase for "d" and "g", else kUpperCase.
int request_case(const std::vector<std::string>& words);

// Does one request with `words` (at least kMinWords; a direct run may give
// more than kMaxWords, the extra words are only written to side files). A
// request that cannot be done now is logged and kept in a side file of its
// letter case; the run goes on. A stop signal that arrives meanwhile ends
// the running program; the request is then undone and kept in the LeftFile.
// A "#" request whose bundle exists empty (sent and truncated by the mailer)
// steps the last character of words[kBundleWord] to the next free name, so
// the side-file line and the flow file show the name actually used. Returns
// false when the request is not recorded where it belongs (a side file or
// the flow file could not be written, or a bundle could not be restored):
// the batch file must then keep what it holds.
//
// A `resumed` request is one that a stopped run may have done since its
// last checkpoint: when that run had recorded it already (its line is in
// its LeftFile or ErrorFile behind run.resume_sides) it is not done again,
// and when its packet is gone, the stopped run had done it.
bool process_line(PackerRun& run, std::vector<std::string>& words,
                  bool resumed = false);

// Keeps the request in the LeftFile of its letter case without doing it,
// for a later run. Returns false, after the log line, when it could not be
// written.
bool leave_request(PackerRun& run, const std::vector<std::string>& words);

}  // namespace packer
