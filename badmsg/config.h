// Reading the tosser's area configuration file (tarnlist.cfg): the node's
// address, the bad-mail directory and the letter case of message names.
#pragma once

#include <cstddef>

#include "badmsg/line_reader.h"
#include "badmsg/settings.h"

namespace badmsg {

// A read of a configuration line fills at most 32766 bytes, its closing NUL
// included, as the tosser's tools read it: a longer line is read as several
// lines, each tested on its own.
constexpr std::size_t kLinePieceLimit = 32766;

// The longest BadArea directory that the tosser accepts.
constexpr std::size_t kMaxBadAreaDir = 67;

// Reads the configuration lines from `config` into `settings`: the first
// Address line gives the destination, any OutFileLowerCase line sets
// lower_case, and each BadArea line replaces the directory before it.
// Returns kExitDone, with bad_area_dir still unset when no BadArea line was
// found (the caller refuses that). After printing its message it returns
// kExitBadConfig for a wrong Address or BadArea line, at once, and
// kExitNoConfig when the file cannot be read; the lines before stay read.
int read_config(LineReader& config, WriterSettings& settings);

}  // namespace badmsg
