// Matching names and configuration lines against patterns with "*" and "?".
#pragma once

namespace badmsg {

// Matches the whole NUL-ended `text` against the whole `pattern`: "*"
// stands for any run of characters (none too), "?" for exactly one, and
// every other character matches itself with A to Z and a to z taken as equal.
// Returns 0 for a match; 1 when a character does not match; -1 when the text
// ends before the pattern is used up, or when either argument is null.
// Only 0 is a match.
int wildcard_match(const char* text, const char* pattern);

}  // namespace badmsg
