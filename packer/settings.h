// The run-wide settings of the packer, filled once from the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace packer {

// A request's letter case picks the names it uses: file extensions and
// side files. Upper-case names come first.
constexpr int kUpperCase = 0;
constexpr int kLowerCase = 1;

// The index of the other letter case: what the other half of a batch wrote.
constexpr int other_case_index(int case_index) { return 1 - case_index; }

struct PackerSettings {
  std::string config_path = "compress.cfg";                  // -c
  std::optional<std::string> log_path;                       // -n; none: stdout
  std::string move_command = platform::kDefaultMoveCommand;  // -m
  std::optional<std::string> archiver_dir;                   // -p
  bool no_path_search = false;                               // -p
  // Side-file names indexed by case: kUpperCase, kLowerCase.
  std::string left_file[2] = {"S", "s"};   // -s sets both
  std::string error_file[2] = {"E", "e"};  // -e sets both
  bool rename_left_on_exit = false;        // -r
  // -b: a busy flag unchanged for longer is stale; none: age alone makes
  // no flag stale.
  std::optional<unsigned> stale_flag_minutes;
};

// Writes the usage text to standard output.
void show_usage();

// Writes "pelgrin" and the release number, one line, to standard output.
void show_version();

// Reads the switches that follow the batch argument (args[0] is the
// program, args[1] the batch argument) into `settings`. Unknown switches,
// and a -b whose parameter is not a whole number of minutes from 1 up, are
// reported on standard output and skipped; nothing else is reported.
void parse_switches(const std::vector<std::string>& args,
                    PackerSettings& settings);

}  // namespace packer
