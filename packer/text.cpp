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

}  // namespace packer
