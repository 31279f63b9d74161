// The run settings of dunmoc, filled once at start from its command line
// and the tosser's area configuration file (config.h), and its usage text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "badmsg/ftn_address.h"

namespace badmsg {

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

// Prints the seven lines of the usage text to standard output.
void print_usage();

// Prints "dunmoc" and the release number, one line, to standard output.
void print_version();

enum class ArgumentsResult { Run, Usage };

// Reads the switches and positional arguments of `args` (args[0] is the
// program) into `settings`, left to right: the first positional argument is
// the origin address, every later one replaces the area tag, and switches
// other than -c, -d, -? and --help are passed over. Returns Usage for no
// argument at all, and once "-?" or "--help" is reached, without looking at
// any later argument; Run otherwise. Nothing is checked against the file
// system here.
ArgumentsResult read_arguments(const std::vector<std::string>& args,
                               WriterSettings& settings);

// The extension of message file names: "msg" after OutFileLowerCase, else
// "MSG".
const char* message_extension(const WriterSettings& settings);

// The path of the entry `name` in the BadArea directory: the directory, the
// separator and the name. Precondition: bad_area_dir is set (an unset one
// would give a path in the root directory).
std::string path_in_bad_area(const WriterSettings& settings,
                             std::string_view name);

// The pattern of the stored messages: "*." and the message extension in the
// BadArea directory. Precondition: bad_area_dir is set.
std::string scan_pattern(const WriterSettings& settings);

}  // namespace badmsg
