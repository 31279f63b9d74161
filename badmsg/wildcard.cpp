#include "badmsg/wildcard.h"

#include "common/ascii.h"

namespace badmsg {

int wildcard_match(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return kWildcardTextTooShort;
  for (;;) {
    if (*pattern == '\0')
      return *text == '\0' ? kWildcardMatch : kWildcardMismatch;
    if (*text == '\0' && *pattern != '*') return kWildcardTextTooShort;
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      // A trailing "*" takes the rest of the text, line end included.
      if (*pattern == '\0') return kWildcardMatch;
      for (; *text != '\0'; ++text) {
        int result = wildcard_match(text, pattern);
        // A text too short for the pattern here is shorter still at any
        // later start, so only a mismatch is worth another try.
        if (result != kWildcardMismatch) return result;
      }
      return kWildcardTextTooShort;
    }
    // Only A to Z are folded: other bytes, whatever a locale thinks of
    // them, compare as they are.
    if (*pattern != '?' && ascii::to_lower(*text) != ascii::to_lower(*pattern))
      return kWildcardMismatch;
    ++text;
    ++pattern;
  }
}

}  // namespace badmsg
