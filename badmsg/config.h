// Reading the tosser's area configuration file (tarnlist.cfg): the node's
// address, the bad-mail directory and the letter case of message names.
#pragma once

#include <cstddef>
#include <string_view>

#include "badmsg/line_reader.h"
#include "badmsg/settings.h"

namespace badmsg {

// A read of a configuration line fills at most 32766 bytes, its closing NUL
// included, as the tosser's tools read it: a longer line is read as several
// lines, each tested on its own.
constexpr std::size_t kLinePieceLimit = 32766;

// The longest BadArea directory that the tosser accepts.
constexpr std::size_t kMaxBadAreaDir = 67;

// Parses `text` as "%u:%u/%u.%u": the fields read up to the first character
// that does not fit keep their values, the others are 0, and the point is 0
// unless all four were read. Text that does not parse gives 0:0/0.0.
FtnAddress parse_address(std::string_view text);

// Reads the configuration lines from `config` into `settings`. Returns
// kExitDone, or after printing its message kExitBadConfig for a wrong
// Address or BadArea line and kExitNoConfig when the file cannot be read.
int read_config(LineReader& config, WriterSettings& settings);

}  // namespace badmsg
