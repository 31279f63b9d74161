/*
 * Parses zone:net/node.point field by field and stops at the first missing separator or number.
 */
#include "badmsg/ftn_address.h"

#include <cstddef>

#include "badmsg/decimal.h"

namespace badmsg {

FtnAddress parse_address(std::string_view text) {
  FtnAddress address;
  std::uint32_t* fields[4] = {&address.zone, &address.net, &address.node,
                              &address.point};
  const char separators[3] = {':', '/', '.'};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      // For "2:5020" the loop stops here at i = 2, so node and point stay 0.
      if (pos == text.size() || text[pos] != separators[i - 1]) break;
      ++pos;
    }
    if (!read_decimal(text, pos, *fields[i])) break;
  }
  return address;
}

}  // namespace badmsg
