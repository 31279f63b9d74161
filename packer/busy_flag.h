// A destination's busy flag: an empty file that the mailer and every other
// program of the node honour. Whoever holds it alone may touch the
// destination's bundles and flow file.
#pragma once

#include <string>

#include "platform/status.h"

namespace packer {

// The busy flag this run holds for a destination, given back when the owner
// goes out of scope, so that no path of a request can forget it. On Linux
// NODE.BSY and node.bsy are two files, and other programs may honour either
// spelling, so the flag is held under both unless they name one file.
class BusyFlag {
 public:
  BusyFlag() = default;
  ~BusyFlag();
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  bool held() const { return held_; }

 private:
  friend int bsy_create(BusyFlag& flag, const std::string& busy_path,
                        const std::string& busy_temp_path,
                        platform::Status& error);
  friend void bsy_remove(BusyFlag& flag);

  bool held_ = false;
  std::string path_;        // the request's spelling, as given to bsy_create
  std::string other_path_;  // the other letter case of its extension
  bool holds_other_ = false;
};

// Takes the destination's busy flag: creates `busy_temp_path` exclusively,
// then renames it onto `busy_path` without replacing, and does the same for
// the other letter case of both extensions. Prints the trace line
// "bsy_create() at "<busy_path>"" on standard output. Returns 0 when `flag`
// now holds the flag, -1 when it does not; then nothing of this call is
// left behind, and `error` is Ok when another program holds the flag (a flag
// of any kind: file, link or directory) or is taking it at this moment, else
// what kept it from being made. Precondition: `flag` holds no flag yet.
int bsy_create(BusyFlag& flag, const std::string& busy_path,
               const std::string& busy_temp_path, platform::Status& error);

// Gives the flag back, if `flag` holds one. A failure to delete is not
// reported.
void bsy_remove(BusyFlag& flag);

}  // namespace packer
