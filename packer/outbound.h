// The packer's side of the outbound conventions it shares with the mailer:
// a destination's busy flag, and its flow file listing what to send.
#pragma once

#include <string>

#include "packer/log.h"

namespace packer {

// The busy flag this run holds for a destination. On Linux NODE.BSY and
// node.bsy are two files, and other programs may honour either spelling, so
// the flag is held under both unless they name one file.
struct BusyFlag {
  std::string path;        // the request's spelling, as given to bsy_create
  std::string other_path;  // the other letter case of its extension
  bool holds_other = false;
};

// Takes the destination's busy flag: creates `busy_temp_path` exclusively,
// then renames it onto `busy_path` without replacing, and does the same for
// the other letter case of both extensions. Prints the trace line
// "bsy_create() at "<busy_path>"" on standard output. Returns 0 when this
// run now holds the flag (recorded in `flag`), -1 when it does not; then
// nothing of this call is left behind.
int bsy_create(BusyFlag& flag, const std::string& busy_path,
               const std::string& busy_temp_path);

// Gives the flag back. A failure to delete is not reported.
void bsy_remove(const BusyFlag& flag);

// Lists the bundle in the flow file as `flavour` + `bundle_path` + CR LF,
// unless a line already lists it (any first character, then exactly
// `bundle_path`). A final Ctrl-Z of the file is removed. The file is read
// once, in a buffer of fixed size. A failure to write is logged as
// "Can't append line <bundle> to <flow>".
void flow_append(Log& log, const std::string& flow_path, char flavour,
                 const std::string& bundle_path);

}  // namespace packer
