#include "packer/text.h"

namespace packer {

std::size_t cut_line_end(std::string& text) {
  std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text.size();
}

std::string join_path(std::string_view a, char separator, std::string_view b) {
  std::string result;
  result.reserve(a.size() + 1 + b.size());
  result.append(a);
  if (separator != '\0') result.push_back(separator);
  result.append(b);
  return result;
}

std::vector<std::string> split_words(std::string_view text,
                                     std::string_view separators) {
  std::vector<std::string> words;
  std::size_t start = text.find_first_not_of(separators);
  while (start != std::string_view::npos) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    start = text.find_first_not_of(separators, end);
  }
  return words;
}

}  // namespace packer
