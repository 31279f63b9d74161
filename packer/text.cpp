#include "packer/text.h"

namespace packer {

std::size_t cut_line_end(std::string& text) {
  // A plain loop: find_first_of looks each character up in the set.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') {
      text.resize(i);
      break;
    }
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
