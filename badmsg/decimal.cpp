/*
 * Reads an unsigned decimal number as "%u" does, except that it saturates instead of wrapping.
 */
#include "badmsg/decimal.h"

#include <limits>

#include "common/ascii.h"

namespace badmsg {

bool read_decimal(std::string_view text, std::size_t& pos,
                  std::uint32_t& value) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::size_t at = pos;
  while (at < text.size() && ascii::is_white_space(text[at])) ++at;
  if (at == text.size() || !ascii::is_digit(text[at])) return false;
  std::uint32_t result = 0;
  for (; at < text.size() && ascii::is_digit(text[at]); ++at) {
    std::uint32_t digit = static_cast<std::uint32_t>(text[at] - '0');
    // With result 429496729 and digit 6, (4294967295 - 6) / 10 is 429496728, so the result sticks
    // at kMax.
    result = result > (kMax - digit) / 10 ? kMax : result * 10 + digit;
  }
  value = result;
  pos = at;
  return true;
}

}  // namespace badmsg
