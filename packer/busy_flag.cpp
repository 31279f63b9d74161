#include "packer/busy_flag.h"

#include "common/ascii.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The extension of a flag name: the last three characters.
constexpr std::size_t kExtensionLength = 3;

// The path with its extension in the other letter case: "NODE.BSY" gives
// "NODE.bsy".
std::string other_case_extension(const std::string& path) {
  std::string result = path;
  std::size_t start =
      result.size() >= kExtensionLength ? result.size() - kExtensionLength : 0;
  for (std::size_t i = start; i < result.size(); ++i)
    result[i] = ascii::other_case(result[i]);
  return result;
}

// The temporary name is the same for every taker of a destination, so only
// the rename decides who holds the flag; a temporary file left by a run
// that stopped half-way is taken over or removed here.
// Returns true when the flag is taken. Otherwise `error` is Ok when another
// program holds the flag or is taking it at this moment, else what kept it
// from being made (a missing directory, a read-only outbound).
bool take_flag(const std::string& busy_path, const std::string& temp_path,
               platform::Status& error) {
  using platform::Outcome;
  platform::Status created = platform::file_create_exclusive(temp_path);
  platform::Status renamed =
      platform::file_rename_noreplace(temp_path, busy_path);
  error = {};
  if (renamed.ok()) return true;
  platform::file_delete(temp_path);
  // Another taker's temporary file was in the way, or it removed ours
  // before our rename or was renaming it at that moment: the two raced for
  // the flag, and we lost.
  bool lost_race = created.outcome == Outcome::Exists ||
                   (created.ok() && (renamed.outcome == Outcome::NotFound ||
                                     renamed.outcome == Outcome::LostRace));
  if (renamed.outcome != Outcome::Exists && !lost_race)
    error = created.ok() ? renamed : created;
  return false;
}

}  // namespace

BusyFlag::~BusyFlag() { bsy_remove(*this); }

int bsy_create(BusyFlag& flag, const std::string& busy_path,
               const std::string& busy_temp_path, platform::Status& error) {
  platform::text_stdout().write("bsy_create() at \"" + busy_path + "\"\n");
  std::string other_path = other_case_extension(busy_path);
  bool taken = take_flag(busy_path, busy_temp_path, error);
  bool one_file = taken && (other_path == busy_path ||
                            platform::same_file(busy_path, other_path));
  if (taken && !one_file) {
    taken = take_flag(other_path, other_case_extension(busy_temp_path), error);
    if (!taken) platform::file_delete(busy_path);
  }
  if (!taken) return -1;
  flag.held_ = true;
  flag.path_ = busy_path;
  flag.other_path_ = std::move(other_path);
  flag.holds_other_ = !one_file;
  return 0;
}

void bsy_remove(BusyFlag& flag) {
  if (!flag.held_) return;
  if (flag.holds_other_) platform::file_delete(flag.other_path_);
  platform::file_delete(flag.path_);
  flag.held_ = false;
}

}  // namespace packer
