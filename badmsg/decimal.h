// Reading the unsigned decimal numbers of addresses and message file names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace badmsg {

// Reads a number at `pos` as "%u" does: white space is skipped, then the
// digits are read. A value above 4294967295 is read as 4294967295, so it
// never wraps to a small number. On success stores the value, moves `pos`
// past the digits and returns true; with no digit there, returns false and
// leaves both alone.
bool read_decimal(std::string_view text, std::size_t& pos,
                  std::uint32_t& value);

}  // namespace badmsg
