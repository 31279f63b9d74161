#include "packer/busy_flag.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The extension of a flag name: the last three characters.
constexpr std::size_t kExtensionLength = 3;

// A flag longer than this holds no line that names its holder, and is not
// read further.
constexpr std::size_t kMaxFlagBytes = 4096;

constexpr std::int64_t kSecondsPerMinute = 60;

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

// Reads `text` as a decimal number that fits `value`: digits only, at
// least one.
bool parse_number(std::string_view text, std::uint64_t& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// A word of printable characters other than the blank, of 1 to `limit`.
bool is_word(std::string_view text, std::size_t limit) {
  if (text.empty() || text.size() > limit) return false;
  for (char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// The words of `line` between single blanks.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    std::size_t blank = line.find(' ', start);
    words.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

// This run's identity and the line its flags hold, found once.
struct Owner {
  bool known = false;
  platform::ProcessIdentity identity;
  std::string line;  // empty when the identity is not known
};

const Owner& owner() {
  static const Owner result = [] {
    Owner own;
    own.known = platform::own_identity(own.identity);
    if (own.known) own.line = flag_line(own.identity);
    return own;
  }();
  return result;
}

// Creates the temporary flag with `line` in it, before the rename makes it
// the flag, so that nobody sees a flag half written, and sets `written` to
// what it holds. Returns as file_create_exclusive does. A line that cannot
// be written (a full disk) is taken back: an empty flag holds the
// destination all the same, while a line cut short could be read as a
// process id alone.
platform::Status create_temp_flag(const std::string& temp_path,
                                  const std::string& line,
                                  std::string& written) {
  platform::File file;
  platform::Status error = file.open(temp_path, platform::OpenMode::CreateNew);
  if (!error.ok()) return error;
  written = line;
  if (!file.write(line.data(), line.size()).ok()) {
    file.truncate(0);
    written.clear();
  }
  file.close();
  return error;
}

// The temporary name is the same for every taker of a destination, so only
// the rename decides who holds the flag; a temporary file left by a run
// that stopped half-way is taken over or removed here.
// Returns Ok when the flag is taken; Exists when another program holds it
// or is taking it at this moment; else what kept it from being made (a
// missing directory, a read-only outbound). Sets `written` to what our
// temporary file held, or to `line` when we made none.
platform::Status take_flag(const std::string& busy_path,
                           const std::string& temp_path,
                           const std::string& line, std::string& written) {
  using platform::Outcome;
  written = line;
  platform::Status created = create_temp_flag(temp_path, line, written);
  platform::Status renamed =
      platform::file_rename_noreplace(temp_path, busy_path);
  if (renamed.ok()) return renamed;
  platform::file_delete(temp_path);
  // Another taker's temporary file was in the way, or it removed ours
  // before our rename or was renaming it at that moment: the two raced for
  // the flag, and we lost.
  bool lost_race = created.outcome == Outcome::Exists ||
                   (created.ok() && (renamed.outcome == Outcome::NotFound ||
                                     renamed.outcome == Outcome::LostRace));
  if (renamed.outcome == Outcome::Exists || lost_race)
    return {Outcome::Exists, 0};
  return created.ok() ? renamed : created;
}

// Removes the flag `busy_path` if it is still the file read in `read`. It
// is renamed aside first and removed only when it is that file: a flag
// given back and taken anew meanwhile is put back. Returns true when the
// flag was removed.
bool remove_flag_as_read(const std::string& busy_path,
                         const std::string& temp_path,
                         const platform::FileStamp& read) {
  // Set aside under a name of this process's own, not the temporary name
  // that every taker shares: there another taker would rename it back into
  // the flag, naming a holder that may have ended.
  const std::string aside =
      temp_path + "." + std::to_string(owner().identity.process);
  if (!platform::file_rename_noreplace(busy_path, aside).ok()) return false;
  platform::FileStamp moved;
  if (!platform::read_file_stamp(aside, kMaxFlagBytes, moved).ok() ||
      !platform::same_stamp(read, moved)) {
    platform::file_rename_noreplace(aside, busy_path);
    return false;
  }
  platform::file_delete(aside);
  return true;
}

// Removes the flag `busy_path` when it is stale, and logs it. Returns true
// when the flag was removed.
bool remove_stale_flag(const std::string& busy_path,
                       const std::string& temp_path, Log& log,
                       std::optional<unsigned> stale_minutes) {
  platform::FileStamp judged;
  if (!platform::read_file_stamp(busy_path, kMaxFlagBytes, judged).ok())
    return false;
  const Owner& own = owner();
  std::string reason =
      stale_reason(judged, stale_minutes, own.known ? &own.identity : nullptr);
  if (reason.empty() || !remove_flag_as_read(busy_path, temp_path, judged))
    return false;
  log_msg(log, "Removed stale busy flag ", busy_path, " (", reason + ")");
  return true;
}

// Tells whether the flag we took holds `written`, what our temporary file
// held; when it does not, gives that flag back (only that one) and returns
// false.
bool holds_or_gives_back(const std::string& busy_path,
                         const std::string& temp_path,
                         const std::string& written) {
  platform::FileStamp taken;
  if (!platform::read_file_stamp(busy_path, kMaxFlagBytes, taken).ok())
    return false;
  if (taken.content == written) return true;
  remove_flag_as_read(busy_path, temp_path, taken);
  return false;
}

// Takes the flag `busy_path` as take_flag does, after taking over a stale
// one in the way.
platform::Status take_or_take_over(const std::string& busy_path,
                                   const std::string& temp_path, Log& log,
                                   std::optional<unsigned> stale_minutes) {
  const std::string& line = owner().line;
  std::string written;
  platform::Status error = take_flag(busy_path, temp_path, line, written);
  if (error.outcome == platform::Outcome::Exists &&
      remove_stale_flag(busy_path, temp_path, log, stale_minutes))
    error = take_flag(busy_path, temp_path, line, written);
  // A flag made of a temporary file that was not ours (one a killed run
  // left, or another taker's in the middle of its take) names another
  // holder, which may end before we do: it is given back and taken once
  // more. When that happens again, or the flag cannot be given back as it
  // was taken, others are at work on the flag.
  if (error.ok() && !holds_or_gives_back(busy_path, temp_path, written)) {
    error = take_flag(busy_path, temp_path, line, written);
    if (error.ok() && !holds_or_gives_back(busy_path, temp_path, written))
      error = {platform::Outcome::Exists, 0};
  }
  return error;
}

}  // namespace

std::string flag_line(const platform::ProcessIdentity& identity) {
  return std::to_string(identity.process) + " " + identity.host + " " +
         identity.boot + " " + std::to_string(identity.group) + " " +
         std::to_string(identity.start) + "\n";
}

FlagHolder parse_flag_line(std::string_view content) {
  FlagHolder holder;
  if (content.empty() || content.back() != '\n') return holder;
  content.remove_suffix(1);
  std::vector<std::string_view> words = split_words(content);
  platform::ProcessIdentity identity;
  if (words.size() == 5 && parse_number(words[0], identity.process) &&
      is_word(words[1], platform::kMaxHostLength) &&
      is_word(words[2], platform::kMaxBootLength) &&
      parse_number(words[3], identity.group) &&
      parse_number(words[4], identity.start) && identity.process > 0 &&
      identity.group > 0) {
    identity.host = words[1];
    identity.boot = words[2];
    holder.kind = FlagHolderKind::Identity;
    holder.identity = identity;
    return holder;
  }
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  std::uint64_t process = 0;
  if (parse_number(content, process) && process > 0) {
    holder.kind = FlagHolderKind::Process;
    holder.identity.process = process;
  }
  return holder;
}

std::string stale_reason(const platform::FileStamp& stamp,
                         std::optional<unsigned> stale_minutes,
                         const platform::ProcessIdentity* own) {
  if (stale_minutes &&
      stamp.age_seconds > std::int64_t{*stale_minutes} * kSecondsPerMinute)
    return "older than " + std::to_string(*stale_minutes) + " min";
  FlagHolder holder = parse_flag_line(stamp.content);
  // An empty flag made before this computer started: no process of that
  // time runs any more. A power cut leaves our own flag so, its line never
  // written to the disk. (A flag that names a process is judged by it: a
  // clock set forward after the boot would make a live one look older.)
  std::int64_t uptime = platform::seconds_since_boot();
  if (stamp.content.empty() && uptime >= 0 && stamp.age_seconds > uptime)
    return "made before this boot";
  std::string reason = "process " + std::to_string(holder.identity.process);
  switch (holder.kind) {
    case FlagHolderKind::Identity:
      if (own != nullptr && holder.identity.host == own->host &&
          platform::identity_ended(holder.identity))
        return reason;
      return "";
    case FlagHolderKind::Process:
      return platform::process_ended(holder.identity.process) ? reason : "";
    case FlagHolderKind::Unknown:
      return "";
  }
  return "";
}

BusyFlag::~BusyFlag() { bsy_remove(*this); }

BusyFlag::BusyFlag(BusyFlag&& other) noexcept
    : held_(other.held_),
      path_(std::move(other.path_)),
      other_path_(std::move(other.other_path_)),
      holds_other_(other.holds_other_) {
  other.held_ = false;
}

void bsy_trace(const std::string& busy_path) {
  platform::text_stdout().write("bsy_create() at \"" + busy_path + "\"\n");
}

int bsy_create(BusyFlag& flag, const std::string& busy_path,
               const std::string& busy_temp_path, Log& log,
               std::optional<unsigned> stale_minutes, platform::Status& error) {
  bsy_trace(busy_path);
  std::string other_path = other_case_extension(busy_path);
  error = take_or_take_over(busy_path, busy_temp_path, log, stale_minutes);
  bool one_file = error.ok() && (other_path == busy_path ||
                                 platform::same_file(busy_path, other_path));
  if (error.ok() && !one_file) {
    error = take_or_take_over(other_path, other_case_extension(busy_temp_path),
                              log, stale_minutes);
    if (!error.ok()) platform::file_delete(busy_path);
  }
  if (!error.ok()) {
    if (error.outcome == platform::Outcome::Exists) error = {};
    return -1;
  }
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
