#include "badmsg/wildcard.h"

#include "common/ascii.h"

namespace badmsg {

int wildcard_match(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  for (;;) {
    if (*pattern == '\0') return *text == '\0' ? 0 : 1;
    if (*text == '\0' && *pattern != '*') return -1;
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      // A trailing "*" takes the rest of the text, line end included.
      if (*pattern == '\0') return 0;
      for (; *text != '\0'; ++text) {
        int result = wildcard_match(text, pattern);
        // -1: the rest of the text is too short for the pattern, and a
        // later start is shorter still.
        if (result != 1) return result;
      }
      return -1;
    }
    // Only A to Z are folded: other bytes, whatever a locale thinks of
    // them, compare as they are.
    if (*pattern != '?' && ascii::to_lower(*text) != ascii::to_lower(*pattern))
      return 1;
    ++text;
    ++pattern;
  }
}

}  // namespace badmsg
