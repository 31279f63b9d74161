// Plain ASCII text helpers shared by both programs. The configuration
// keywords and switch letters of the mail system compare A to Z without
// case and nothing else: a locale's idea of letters never enters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ascii {

// Ends a text file that is read in text mode; the tosser's tools write it.
constexpr char kCtrlZ = 0x1A;

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The distance between a letter and its other case.
constexpr char kCaseDistance = 'a' - 'A';

constexpr char to_lower(char c) {
  return is_upper(c) ? static_cast<char>(c + kCaseDistance) : c;
}
constexpr char to_upper(char c) {
  return is_lower(c) ? static_cast<char>(c - kCaseDistance) : c;
}
// A letter in its other case; any other character as it is.
constexpr char other_case(char c) {
  return is_upper(c) ? to_lower(c) : to_upper(c);
}

// Blank and tab: what separates words of a line, as a test and as a set.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr std::string_view kBlanks = " \t";

// White space as the C library's isspace sees it in the "C" locale.
constexpr bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// True when a and b are equal, letters A to Z compared without case.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// The words of `text`: runs of characters none of which is in
// `separators`. Runs of separators make no empty words.
inline std::vector<std::string> split_words(std::string_view text,
                                            std::string_view separators) {
  // A plain loop: every line of a batch file passes here, and find_first_of
  // looks each character up in the set.
  auto separates = [separators](char c) {
    for (char separator : separators)
      if (c == separator) return true;
    return false;
  };
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && separates(text[i])) ++i;
    if (i == text.size()) return words;
    std::size_t start = i;
    while (i < text.size() && !separates(text[i])) ++i;
    words.emplace_back(text.substr(start, i - start));
  }
}

}  // namespace ascii
