// The run-wide settings of the packer, filled once from the command line.
#pragma once

#include <optional>
#include <string>

#include "platform/process.h"

namespace packer {

struct PackerSettings {
  std::string config_path = "compress.cfg";          // -c
  std::optional<std::string> log_path;               // -n; none: stdout
  std::string move_command = platform::kDefaultMoveCommand;  // -m
  std::optional<std::string> archiver_dir;           // -p
  bool no_path_search = false;                       // -p
  // Side-file names indexed by case_index: 0 upper-case, 1 lower-case.
  std::string left_file[2] = {"S", "s"};             // -s sets both
  std::string error_file[2] = {"E", "e"};            // -e sets both
  bool rename_left_on_exit = false;                  // -r
};

}  // namespace packer
