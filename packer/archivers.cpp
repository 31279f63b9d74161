#include "packer/archivers.h"

#include <limits>

#include "common/ascii.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The name of an "Archiver" line also ends at a semicolon, so that a
// comment may follow it on the same line.
constexpr std::string_view kNameDelimiters = " \t;\r\n";

// Takes the next word of `line` at or after `pos`: a run of characters that
// are not in `separators`. Moves `pos` past the one separator that ends the
// word, as the fields of a line are taken one after the other. Returns an
// empty view when no word is left.
std::string_view take_word(std::string_view line, std::size_t& pos,
                           std::string_view separators) {
  std::size_t start = line.find_first_not_of(separators, pos);
  if (start == std::string_view::npos) {
    pos = line.size();
    return {};
  }
  std::size_t end = line.find_first_of(separators, start);
  if (end == std::string_view::npos) {
    pos = line.size();
    return line.substr(start);
  }
  pos = end + 1;
  return line.substr(start, end - start);
}

// The decimal value of `text`: white space, an optional sign, then digits up
// to the first other character; no digit gives 0. A value beyond 32 bits is
// clamped to the nearest 32-bit value instead of wrapping around.
std::int32_t decimal_value(std::string_view text) {
  constexpr std::int64_t kMagnitudeLimit =
      -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
  std::size_t i = 0;
  while (i < text.size() && ascii::is_white_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kMagnitudeLimit) magnitude = kMagnitudeLimit;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max())
    value = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// The value of one hexadecimal digit. No character is refused: any other
// character gives some value by the same arithmetic.
int digit_value(char c) {
  int code = static_cast<unsigned char>(ascii::to_upper(c));
  return code > '9' ? code - 'A' + 10 : code - '0';
}

// Two characters a byte; an odd last character is dropped.
std::string decode_signature(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int value = 16 * digit_value(hex[i]) + digit_value(hex[i + 1]);
    bytes.push_back(static_cast<char>(static_cast<unsigned>(value) & 0xFFu));
  }
  return bytes;
}

// The rest of an "Ident" line, from just after the word: an offset, a comma
// and the signature in hexadecimal digits. The offset alone may change, when
// no signature word follows it.
void read_ident(std::string_view line, std::size_t pos, ArchiverEntry& entry) {
  std::string_view offset_text = take_word(line, pos, ",");
  if (offset_text.empty()) return;
  entry.sig_offset = decimal_value(offset_text);
  std::string_view hex = take_word(line, pos, ascii::kBlanks);
  if (hex.empty()) return;
  entry.sig_bytes = decode_signature(hex);
  entry.sig_length = static_cast<std::uint32_t>(entry.sig_bytes.size());
}

// The template that follows the keyword ending before `pos`. The archiver
// directory goes in front of a template that names no directory of its
// own; an empty template stays empty, since it has no program to find
// there.
std::string make_command(std::string_view line, std::size_t pos,
                         const std::optional<std::string>& archiver_dir) {
  std::size_t start = line.find_first_not_of(ascii::kBlanks, pos);
  std::string_view text =
      start == std::string_view::npos ? std::string_view() : line.substr(start);
  if (archiver_dir && !text.empty() &&
      platform::find_last_separator(text) == std::string_view::npos)
    return join_path(*archiver_dir, '\0', text);
  return std::string(text);
}

// Takes one line, already cut at its line end, into the open block or the
// table. Lines of no known kind are ignored.
void take_line(std::string_view line, std::string_view keyword,
               const std::optional<std::string>& archiver_dir,
               std::optional<ArchiverEntry>& block, ArchiverTable& table) {
  std::size_t pos = 0;
  std::string_view first = take_word(line, pos, ascii::kBlanks);
  if (first.empty()) return;
  if (ascii::equal_ignoring_case(first, "Archiver")) {
    // A block left open is dropped: the new one takes its place.
    block.reset();
    std::string_view name = take_word(line, pos, kNameDelimiters);
    if (!name.empty()) {
      block.emplace();
      block->name = std::string(name);
    }
    return;
  }
  if (!block) return;
  if (ascii::equal_ignoring_case(first, "End")) {
    table.entries.push_back(std::move(*block));
    block.reset();
    return;
  }
  std::string_view word = first;
  if (ascii::equal_ignoring_case(first, "W32")) {
    word = take_word(line, pos, ascii::kBlanks);
    if (word.empty()) return;
  }
  if (ascii::equal_ignoring_case(word, keyword)) {
    block->command = make_command(line, pos, archiver_dir);
    return;
  }
  if (ascii::equal_ignoring_case(first, "Ident")) read_ident(line, pos, *block);
}

}  // namespace

int load_archivers(ArchiverTable& table, std::string_view keyword,
                   const std::optional<std::string>& archiver_dir,
                   const std::string& config_path) {
  table.entries.clear();
  platform::TextReader reader;
  if (!reader.open(config_path).ok()) return 0;
  std::optional<ArchiverEntry> block;
  bool read_failed = false;
  std::string line;
  while (table.entries.size() < kMaxArchivers) {
    platform::ReadStatus status = reader.read_line(line, kLinePieceLimit);
    if (status == platform::ReadStatus::End) break;
    if (status == platform::ReadStatus::Error) {
      read_failed = true;
      break;
    }
    cut_line_end(line);
    take_line(line, keyword, archiver_dir, block, table);
  }
  bool close_failed = !reader.close().ok();
  if (read_failed || close_failed || table.entries.empty()) return 0;
  return 1;
}

}  // namespace packer
