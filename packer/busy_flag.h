// A destination's busy flag: a file that the mailer and every other
// program of the node honour. Whoever holds it alone may touch the
// destination's bundles and flow file. Our flag holds one line that names
// its holder, so that a flag left by a run that was killed does not keep
// the destination busy for ever.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "packer/log.h"
#include "platform/file_stamp.h"
#include "platform/process_identity.h"

#include "platform/status.h"

namespace packer {

// The line our flag holds: "<process> <host> <boot> <group> <start>" and
// LF, the numbers in decimal (see platform::ProcessIdentity). The bounds of
// the identity keep it under 70 characters, the most that the mailers'
// convention of one line of process information in a flag allows.
std::string flag_line(const platform::ProcessIdentity& identity);

// What a flag's content says of its holder.
enum class FlagHolderKind {
  Unknown,   // empty, or no line of the kinds below: it names no holder
  Identity,  // a line of flag_line
  Process,   // a process id and a line end (LF or CR LF), as a mailer writes
};

struct FlagHolder {
  FlagHolderKind kind = FlagHolderKind::Unknown;
  // Whole for Identity; for Process only its `process`.
  platform::ProcessIdentity identity;
};

FlagHolder parse_flag_line(std::string_view content);

// Why the flag read in `stamp` is stale, for the log: "process N" when the
// holder it names on this computer has ended with every program it started
// (a process id alone is taken for one of this computer), "older than M
// min" when `stale_minutes` is given and its last change lies longer ago
// than that, whatever it holds; "made before this boot" for an empty flag
// last changed before this computer started. "" while it is held: an empty flag
// of this boot, one of another computer, one whose holder may still run. `own`
// is this run's identity, or nullptr when it is not known; then no flag of the
// form of flag_line is stale but by its age.
std::string stale_reason(const platform::FileStamp& stamp,
                         std::optional<unsigned> stale_minutes,
                         const platform::ProcessIdentity* own);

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
  // Takes over the flag `other` holds, for as long as the request's work
  // must stay undoable.
  BusyFlag(BusyFlag&& other) noexcept;

  bool held() const { return held_; }

 private:
  friend int bsy_create(BusyFlag& flag, const std::string& busy_path,
                        const std::string& busy_temp_path, Log& log,
                        std::optional<unsigned> stale_minutes,
                        platform::Status& error);
  friend void bsy_remove(BusyFlag& flag);

  bool held_ = false;
  std::string path_;        // the request's spelling, as given to bsy_create
  std::string other_path_;  // the other letter case of its extension
  bool holds_other_ = false;
};

// Takes the destination's busy flag: creates `busy_temp_path` exclusively
// with this run's flag_line in it (empty when the run's identity is not
// known), then renames it onto `busy_path` without replacing, and does the
// same for the other letter case of both extensions. A flag in the way that
// stale_reason finds stale (with `stale_minutes`, the -b switch) is taken
// over: removed, with the log line "Removed stale busy flag <path>
// (<reason>)", and then the flag is taken as usual. Prints the trace line
// "bsy_create() at "<busy_path>"" on standard output. Returns 0 when `flag`
// now holds the flag, -1 when it does not; then nothing of this call is
// left behind, and `error` is Ok when another program holds the flag (a flag
// of any kind: file, link or directory) or is taking it at this moment, else
// what kept it from being made. Precondition: `flag` holds no flag yet.
int bsy_create(BusyFlag& flag, const std::string& busy_path,
               const std::string& busy_temp_path, Log& log,
               std::optional<unsigned> stale_minutes, platform::Status& error);

// Prints the trace line of bsy_create for a request whose destination's
// flag the run holds already.
void bsy_trace(const std::string& busy_path);

// Gives the flag back, if `flag` holds one. A failure to delete is not
// reported.
void bsy_remove(BusyFlag& flag);

}  // namespace packer
