// Network addresses of the form zone:net/node.point, as the tosser's
// configuration and dunmoc's command line write them.
#pragma once

#include <cstdint>
#include <string_view>

namespace badmsg {

struct FtnAddress {
  std::uint32_t zone = 0;
  std::uint32_t net = 0;
  std::uint32_t node = 0;
  std::uint32_t point = 0;
};

// Parses `text` as "%u:%u/%u.%u": the fields read up to the first character
// that does not fit keep their values, the others are 0, and the point is 0
// unless all four were read. Text that does not parse gives 0:0/0.0.
FtnAddress parse_address(std::string_view text);

}  // namespace badmsg
