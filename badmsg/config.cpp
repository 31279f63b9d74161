#include "badmsg/config.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "badmsg/exit_codes.h"
#include "badmsg/ftn_address.h"
#include "badmsg/wildcard.h"
#include "common/ascii.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace badmsg {

namespace {

// A value may not begin with one of these: the line ends there, or a
// comment begins.
bool ends_value(char c) {
  return c == '\0' || c == '\r' || c == '\n' || c == ';';
}

bool ends_word(char c) { return ascii::is_blank(c) || ends_value(c); }

// Moves `pos` past the word there and the blanks after it. Returns false
// when no blank follows the word, or no value follows the blanks.
bool skip_word(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && !ends_word(line[pos])) ++pos;
  if (pos == line.size() || !ascii::is_blank(line[pos])) return false;
  while (pos < line.size() && ascii::is_blank(line[pos])) ++pos;
  return pos < line.size() && !ends_value(line[pos]);
}

void report_wrong_line(std::string_view keyword, std::string_view shown) {
  std::string message = "Wrong ";
  message.append(keyword).append(" line: \"").append(shown).append("\"\n");
  platform::text_stdout().write(message);
}

// Returns false, after the message, when the Address line has no value.
bool read_address_line(std::string_view line, WriterSettings& settings) {
  std::size_t pos = 0;
  if (!skip_word(line, pos)) {
    report_wrong_line("Address", line);
    return false;
  }
  settings.destination = parse_address(line.substr(pos));
  return true;
}

// Returns false, after the message, when the BadArea line lacks its tag or
// its directory, or the directory is too long.
bool read_bad_area_line(std::string_view line, WriterSettings& settings) {
  std::size_t pos = 0;
  // The keyword, then the tosser's tag of the bad area.
  if (!skip_word(line, pos) || !skip_word(line, pos)) {
    report_wrong_line("BadArea", line);
    return false;
  }
  std::size_t end = pos;
  while (end < line.size() && !ends_value(line[end])) ++end;
  std::string_view dir = line.substr(pos, end - pos);
  if (dir.size() > kMaxBadAreaDir) {
    report_wrong_line("BadArea", line.substr(0, end));
    return false;
  }
  if (platform::is_path_separator(dir.back())) dir.remove_suffix(1);
  settings.bad_area_dir = std::string(dir);
  return true;
}

}  // namespace

int read_config(LineReader& config, WriterSettings& settings) {
  bool address_read = false;
  std::string piece;
  piece.reserve(kLinePieceLimit);
  for (;;) {
    PieceStatus status = config.read_piece(piece, kLinePieceLimit);
    if (status == PieceStatus::End) return kExitDone;
    if (status == PieceStatus::Error) {
      platform::text_stdout().write("Can't open config file " +
                                    settings.config_path);
      return kExitNoConfig;
    }
    // A NUL byte ends the line for every test, as it ends a C string.
    std::string_view line(piece.c_str());
    if (wildcard_matches(piece.c_str(), "OutFileLowerCase*"))
      settings.lower_case = true;
    // The first Address line is the node's main address; later ones are
    // its AKAs and are not looked at.
    if (!address_read && wildcard_matches(piece.c_str(), "Address*")) {
      address_read = true;
      if (!read_address_line(line, settings)) return kExitBadConfig;
    }
    if (wildcard_matches(piece.c_str(), "BadArea*") &&
        !read_bad_area_line(line, settings))
      return kExitBadConfig;
  }
}

}  // namespace badmsg
