#include "badmsg/wildcard.h"

namespace badmsg {

namespace {

// Only A to Z are folded: other bytes, whatever a locale thinks of them,
// compare as they are.
unsigned char fold(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32)
                                    : byte;
}

}  // namespace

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
    if (*pattern != '?' && fold(*text) != fold(*pattern)) return 1;
    ++text;
    ++pattern;
  }
}

}  // namespace badmsg
