// Matching "*" and "?" patterns, checked against a plain dynamic
// programming matcher. Input: the text, a NUL, then the pattern; each is
// taken up to its NUL, as the C strings that wildcard_match reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "badmsg/wildcard.h"
#include "common/ascii.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::check;

namespace {

// match[j] after row i: text[i..] matches pattern[j..]. Rows run from the
// end of the text back to its start.
bool reference_match(std::string_view text, std::string_view pattern) {
  std::size_t m = pattern.size();
  std::vector<char> next(m + 1, 0);
  std::vector<char> row(m + 1, 0);
  // The empty text matches a pattern of stars only.
  next[m] = 1;
  for (std::size_t j = m; j-- > 0;) next[j] = pattern[j] == '*' && next[j + 1];
  for (std::size_t i = text.size(); i-- > 0;) {
    row[m] = 0;
    for (std::size_t j = m; j-- > 0;) {
      char p = pattern[j];
      if (p == '*')
        row[j] = row[j + 1] || next[j];
      else
        row[j] = (p == '?' || ascii::to_lower(p) == ascii::to_lower(text[i])) &&
                 next[j + 1];
    }
    row.swap(next);
  }
  return next[0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string text = input.substr(0, nul);
  std::string pattern =
      nul == std::string::npos ? std::string() : input.substr(nul + 1);
  pattern.resize(pattern.find('\0') == std::string::npos ? pattern.size()
                                                         : pattern.find('\0'));

  int result = badmsg::wildcard_match(text.c_str(), pattern.c_str());
  check(result == badmsg::kWildcardMatch ||
            result == badmsg::kWildcardMismatch ||
            result == badmsg::kWildcardTextTooShort,
        "a result of no known kind");
  check((result == badmsg::kWildcardMatch) == reference_match(text, pattern),
        "the match differs from the reference");
  return 0;
}
