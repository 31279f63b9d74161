// The run settings of dunmoc: its command line and the three keywords it
// takes from the tosser's area configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "badmsg/line_reader.h"

namespace badmsg {

// A network address zone:net/node.point.
struct FtnAddress {
  std::uint32_t zone = 0;
  std::uint32_t net = 0;
  std::uint32_t node = 0;
  std::uint32_t point = 0;
};

struct WriterSettings {
  std::string config_path = "tarnlist.cfg";  // -c
  bool clean = false;                        // -d
  FtnAddress origin;                         // the message's sender
  std::optional<std::string> area_tag;       // given even when empty
  bool lower_case = false;                   // OutFileLowerCase
  FtnAddress destination;                    // the first Address line
  // The BadArea directory, never ending in a separator; unset until a valid
  // BadArea line is read.
  std::optional<std::string> bad_area_dir;
};

// A read of a configuration line fills at most 32766 bytes, its closing NUL
// included, as the tosser's tools read it: a longer line is read as several
// lines, each tested on its own.
constexpr std::size_t kLinePieceLimit = 32766;

// The longest BadArea directory that the tosser accepts.
constexpr std::size_t kMaxBadAreaDir = 67;

// The message file extension, indexed by `lower_case`.
extern const char* const kMessageExtension[2];

// Parses `text` as "%u:%u/%u.%u": the fields read up to the first character
// that does not fit keep their values, the others are 0, and the point is 0
// unless all four were read. Text that does not parse gives 0:0/0.0.
FtnAddress parse_address(std::string_view text);

// Prints the seven lines of the usage text.
void print_usage();

enum class ArgumentsResult { Run, Usage };

// Reads the switches and positional arguments of `args` (args[0] is the
// program) into `settings`, left to right. Returns Usage, and looks at no
// later argument, once "-?" or "--help" is reached.
ArgumentsResult read_arguments(const std::vector<std::string>& args,
                               WriterSettings& settings);

// Reads the configuration lines from `config` into `settings`. Returns
// kExitDone, or after printing its message kExitBadConfig for a wrong
// Address or BadArea line and kExitNoConfig when the file cannot be read.
int read_config(LineReader& config, WriterSettings& settings);

// The pattern of the stored messages: the BadArea directory, the separator
// and "*." with the message extension. Precondition: bad_area_dir is set.
std::string scan_pattern(const WriterSettings& settings);

}  // namespace badmsg
