// One pack request: the words of a batch line, or the command line of a
// direct run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "packer/archivers.h"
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

// The run-wide state that requests read and change.
struct PackerRun {
  PackerSettings settings;
  Log log;
  ArchiverTable archivers;
  ProgramCache programs;
  // The letter case of the last request, kUpperCase or kLowerCase: the end
  // of a batch run moves that case's LeftFile. It starts at kLowerCase, so
  // a run without requests moves the lower-case LeftFile.
  int case_index = kLowerCase;
  // Set once a request could not be recorded where it belongs (a side file
  // or a flow file could not be written, or a bundle not restored): the
  // batch file must then stay as it is, and the run ends with
  // kExitNotRecorded.
  bool record_failed = false;
};

// Does one request with `words` (at least kMinWords; a direct run may give
// more than kMaxWords, the extra words are only written to side files). A
// request that cannot be done now is logged and kept in a side file; the run
// goes on, and nothing is returned. A stop signal that arrives meanwhile
// ends the running program; the request is then undone and kept in the
// LeftFile. A "#" request whose bundle exists empty
// (sent and truncated by the mailer) steps the last character of
// words[kBundleWord] to the next free name, so the side-file line and the
// flow file show the name actually used.
void process_line(PackerRun& run, std::vector<std::string>& words);

// Does one line of a batch file: its words go to process_line, or after a
// stop signal straight to the LeftFile, so that they stay recorded. A line
// of no words (after a leading "call") is passed over. Returns false for a
// line of the wrong number of words, which is not done.
bool do_batch_line(PackerRun& run, std::string& line);

}  // namespace packer
