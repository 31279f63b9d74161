#include "packer/select.h"

#include <cstddef>
#include <cstdint>

#include "common/ascii.h"
#include "packer/launch.h"
#include "packer/text.h"
#include "platform/file.h"

namespace packer {

namespace {

// The longest template a vector is cut from.
constexpr std::size_t kMaxTemplateLength = 4096;

// Opens the bundle when its signature can tell the archiver: a regular file
// with content. Anything else (missing, empty, unreadable, or not a regular
// file, which could even block the run when opened) leaves the choice to
// the archiver name.
bool open_bundle(const std::string& path, platform::File& bundle,
                 std::uint64_t& size) {
  platform::FileStatus status = platform::file_status(path);
  if (status.kind != platform::FileKind::Regular || status.size == 0)
    return false;
  if (!bundle.open(path, platform::OpenMode::Read).ok()) return false;
  size = status.size;
  return true;
}

// True when the entry's signature stands at its offset in the bundle of
// `size` bytes. Reads only those bytes, into `buffer`. An offset that puts
// any of them outside the file gives no match.
bool signature_found(platform::File& bundle, std::uint64_t size,
                     const ArchiverEntry& entry, std::string& buffer) {
  std::uint64_t position;
  if (entry.sig_offset >= 0) {
    position = static_cast<std::uint64_t>(entry.sig_offset);
  } else {
    // Widened first: -INT32_MIN does not fit 32 bits.
    auto back = static_cast<std::uint64_t>(
        -static_cast<std::int64_t>(entry.sig_offset));
    if (back > size) return false;
    position = size - back;
  }
  if (position > size || size - position < entry.sig_length) return false;
  buffer.resize(entry.sig_length);
  std::size_t done = 0;
  if (!bundle.read_at(position, buffer.data(), buffer.size(), done).ok())
    return false;
  return done == buffer.size() && buffer == entry.sig_bytes;
}

const ArchiverEntry* choose_entry(const ArchiverTable& table,
                                  const std::string& bundle_path,
                                  const std::string& archiver_name) {
  platform::File bundle;
  std::uint64_t size = 0;
  bool by_signature = open_bundle(bundle_path, bundle, size);
  std::string buffer;
  // The last match wins, so a later block can override an earlier one.
  for (auto it = table.entries.rbegin(); it != table.entries.rend(); ++it) {
    const ArchiverEntry& entry = *it;
    if (!entry.command || entry.sig_length == 0) continue;
    // An existing bundle is only ever extended by the archiver of its own
    // format: the request's name never overrides what the bundle holds.
    bool match = by_signature
                     ? signature_found(bundle, size, entry, buffer)
                     : ascii::equal_ignoring_case(entry.name, archiver_name);
    if (match) return &entry;
  }
  return nullptr;
}

std::optional<std::vector<std::string>> build_vector(
    const std::string& command, const std::string& bundle_path,
    const std::string& temp_packet_path) {
  if (command.size() > kMaxTemplateLength) return std::nullopt;
  std::vector<std::string> items = ascii::split_words(command, ascii::kBlanks);
  if (items.empty() || items.size() > kMaxItems) return std::nullopt;
  // The program word is never replaced; later words are by their first two
  // characters alone, so "%abc" is the bundle too.
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (items[i].compare(0, 2, "%a") == 0)
      items[i] = bundle_path;
    else if (items[i].compare(0, 2, "%f") == 0)
      items[i] = temp_packet_path;
  }
  return items;
}

}  // namespace

std::optional<std::vector<std::string>> select_archiver(
    const ArchiverTable& table, const std::string& bundle_path,
    const std::string& archiver_name, const std::string& temp_packet_path) {
  const ArchiverEntry* entry = choose_entry(table, bundle_path, archiver_name);
  if (entry == nullptr) return std::nullopt;
  return build_vector(*entry->command, bundle_path, temp_packet_path);
}

}  // namespace packer
