// Matching names and configuration lines against patterns with "*" and "?".
#pragma once

namespace badmsg {

// The results of wildcard_match. Only kWildcardMatch is a match.
constexpr int kWildcardMatch = 0;
constexpr int kWildcardMismatch = 1;       // a character does not match
constexpr int kWildcardTextTooShort = -1;  // the text ended first, or null

// Matches the whole NUL-ended `text` against the whole `pattern`: "*"
// stands for any run of characters (none too), "?" for exactly one, and
// every other character matches itself with A to Z and a to z taken as equal.
// Returns kWildcardMatch (0) for a match; kWildcardMismatch (1) when a
// character does not match; kWildcardTextTooShort (-1) when the text ends
// before the pattern is used up, or when either argument is null.
int wildcard_match(const char* text, const char* pattern);

// True when wildcard_match finds a match.
inline bool wildcard_matches(const char* text, const char* pattern) {
  return wildcard_match(text, pattern) == kWildcardMatch;
}

}  // namespace badmsg
