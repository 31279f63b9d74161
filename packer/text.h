// Small text operations shared by the packer's modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace packer {

// A line of the batch file or of compress.cfg is read in pieces of at most
// 4095 characters (the limit counts a terminator); a longer line goes on as
// the next line.
constexpr std::size_t kLinePieceLimit = 4096;

// Ends `text` at its first CR or LF. Returns the new length.
std::size_t cut_line_end(std::string& text);

// Returns a, then `separator` unless it is '\0', then b.
std::string join_path(std::string_view a, char separator, std::string_view b);

}  // namespace packer
