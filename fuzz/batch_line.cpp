// Reading a batch file as the packer's batch loop does, up to the words of
// each line. The line handler itself starts programs, so the target stops
// where the words are handed to it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "fuzz/fuzz_support.h"
#include "packer/text.h"
#include "platform/text_stream.h"

using fuzz_support::check;

namespace {

bool is_separator_or_line_end(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void check_words(const std::string& line) {
  std::vector<std::string> words = ascii::split_words(line, ascii::kBlanks);
  std::string joined;
  for (const std::string& word : words) {
    check(!word.empty(), "an empty word");
    for (char c : word)
      check(!is_separator_or_line_end(c), "a blank or line end in a word");
    joined += word;
  }
  // The words are the line with its blanks taken out, in order.
  std::string non_blank;
  for (char c : line)
    if (c != ' ' && c != '\t') non_blank.push_back(c);
  check(joined == non_blank, "the words are not the line's non-blanks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const std::string path = fuzz_support::scratch_path("hobrun.bat");
  fuzz_support::write_file(
      path, std::string_view(reinterpret_cast<const char*>(data), size));

  platform::TextReader batch;
  check(batch.open(path).ok(), "cannot open the batch file");
  std::string line;
  platform::ReadStatus status;
  while ((status = batch.read_line(line, packer::kLinePieceLimit)) ==
         platform::ReadStatus::Line) {
    check(!line.empty(), "an empty line read");
    check(line.size() < packer::kLinePieceLimit, "a piece over the limit");
    check(line.find('\x1a') == std::string::npos, "a Ctrl-Z in a line");
    std::size_t length = packer::cut_line_end(line);
    check(length == line.size(), "cut_line_end returns another length");
    check(line.find_first_of("\r\n") == std::string::npos,
          "a line end left after cut_line_end");
    check_words(line);
  }
  check(status == platform::ReadStatus::End, "a read error on a plain file");
  return 0;
}
