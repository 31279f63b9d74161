// Choosing the archiver for a bundle and cutting its template into the
// argument vector, checked against a plain reading of the rules in
// packer/select.h.
//
// Input: byte 0 says what the bundle is: bit 0 set, a file holding the
// whole input; else bit 1 set, an empty file; else no file. The bytes
// after it, split at NUL, are the requested archiver name and then groups
// of four fields that make the table's entries: name, template (an empty
// field is no template; else the field without its first byte, so that an
// empty template can be given), signature bytes and signature offset in
// decimal.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "fuzz/fuzz_support.h"
#include "packer/launch.h"
#include "packer/select.h"
#include "packer/text.h"
#include "platform/file.h"

using fuzz_support::check;

namespace {

constexpr std::size_t kMaxTemplateLength = 4096;
const std::string kTempPacket = "in/00a1b2c3.PKT";

std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t nul = text.find('\0');
    fields.push_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return fields;
    text.remove_prefix(nul + 1);
  }
}

std::int32_t offset_of(std::string_view text) {
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

packer::ArchiverTable make_table(const std::vector<std::string_view>& fields) {
  packer::ArchiverTable table;
  for (std::size_t i = 1; i + 4 <= fields.size(); i += 4) {
    packer::ArchiverEntry entry;
    entry.name = std::string(fields[i]);
    if (!fields[i + 1].empty())
      entry.command = std::string(fields[i + 1].substr(1));
    entry.sig_bytes = std::string(fields[i + 2]);
    entry.sig_length = static_cast<std::uint32_t>(entry.sig_bytes.size());
    entry.sig_offset = offset_of(fields[i + 3]);
    table.entries.push_back(std::move(entry));
  }
  return table;
}

bool signature_at(const packer::ArchiverEntry& entry, std::string_view bundle) {
  std::int64_t start = entry.sig_offset;
  if (start < 0) start += static_cast<std::int64_t>(bundle.size());
  if (start < 0) return false;
  std::size_t at = static_cast<std::size_t>(start);
  return at <= bundle.size() && bundle.size() - at >= entry.sig_length &&
         bundle.substr(at, entry.sig_length) == entry.sig_bytes;
}

// What select_archiver should give; `bundle` is none when the choice goes
// by the name.
std::optional<std::vector<std::string>> expected_vector(
    const packer::ArchiverTable& table, std::optional<std::string_view> bundle,
    std::string_view archiver_name, const std::string& bundle_path) {
  const packer::ArchiverEntry* chosen = nullptr;
  for (const packer::ArchiverEntry& entry : table.entries) {
    if (!entry.command || entry.sig_length == 0) continue;
    if (bundle ? signature_at(entry, *bundle)
               : ascii::equal_ignoring_case(entry.name, archiver_name))
      chosen = &entry;
  }
  if (chosen == nullptr || chosen->command->size() > kMaxTemplateLength)
    return std::nullopt;
  std::vector<std::string> items;
  for (std::size_t i = 0; i < chosen->command->size();) {
    std::size_t end = chosen->command->find_first_of(" \t", i);
    if (end == std::string::npos) end = chosen->command->size();
    if (end > i) items.push_back(chosen->command->substr(i, end - i));
    i = end + 1;
  }
  if (items.empty() || items.size() > packer::kMaxItems) return std::nullopt;
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (items[i].rfind("%a", 0) == 0)
      items[i] = bundle_path;
    else if (items[i].rfind("%f", 0) == 0)
      items[i] = kTempPacket;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static const std::string bundle_path =
      fuzz_support::scratch_path("00010002.MO0");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields = split_fields(input.substr(1));
  packer::ArchiverTable table = make_table(fields);

  std::optional<std::string_view> by_signature;
  if (data[0] & 1) {
    fuzz_support::write_file(bundle_path, input);
    by_signature = input;
  } else if (data[0] & 2) {
    fuzz_support::write_file(bundle_path, "");
  } else {
    platform::file_delete(bundle_path);
  }

  std::optional<std::vector<std::string>> items = packer::select_archiver(
      table, bundle_path, std::string(fields[0]), kTempPacket);
  if (items) {
    check(!items->empty() && items->size() <= packer::kMaxItems,
          "a vector of no or too many items");
    for (const std::string& item : *items)
      check(!item.empty(), "an empty item");
  }
  check(items == expected_vector(table, by_signature, fields[0], bundle_path),
        "another vector than the rules give");
  return 0;
}
