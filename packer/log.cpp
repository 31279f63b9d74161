#include "packer/log.h"

#include <cstdint>

#include "platform/file.h"

namespace packer {

namespace {

platform::TextWriter& stream_of(Log& log) {
  return log.file.is_open() ? log.file : platform::text_stdout();
}

}  // namespace

void log_open(Log& log, const std::string& program_name,
              const std::optional<std::string>& path) {
  log.program_name = program_name;
  if (path) log.file.open_append(*path);
}

void log_msg(Log& log, std::string_view piece1, std::string_view piece2,
             std::string_view piece3, std::string_view piece4) {
  std::string line;
  line.reserve(log.program_name.size() + 2 + piece1.size() + piece2.size() +
               piece3.size() + piece4.size() + 1);
  line.append(log.program_name).append(": ");
  line.append(piece1).append(piece2).append(piece3).append(piece4);
  line.push_back('\n');
  stream_of(log).write(line);
}

void log_close(Log& log) {
  log.file.close();
  platform::text_stdout().flush();
}

namespace {

// A side-file line without its line end: every word followed by one blank.
std::string batch_line(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line.append(word).push_back(' ');
  return line;
}

}  // namespace

bool append_batch_line(Log& log, const std::vector<std::string>& words,
                       const std::string& side_file) {
  std::string line = batch_line(words);
  platform::TextWriter file;
  platform::Status status = file.open_append(side_file);
  if (status.ok()) {
    file.write(line + "\n");
    status = file.close();
  }
  if (!status.ok()) {
    // The request is in no side file: the log line is then the only place
    // that still holds it, so it shows the words.
    if (!line.empty()) line.pop_back();
    log_msg(log, "Can't append line ", line, " to ", side_file);
    return false;
  }
  return true;
}

bool batch_line_written_since(const std::vector<std::string>& words,
                              const std::string& side_file,
                              std::uint64_t from) {
  // As the text stream writes it: the line end is CR LF on disk.
  const std::string wanted = batch_line(words) + "\r\n";
  platform::File file;
  if (!file.open(side_file, platform::OpenMode::Read).ok()) return false;
  // The line read so far, as long as it may still be the one wanted.
  std::string line;
  bool too_long = false;
  char block[65536];
  for (std::uint64_t offset = from;;) {
    std::size_t got = 0;
    if (!file.read_at(offset, block, sizeof block, got).ok() || got == 0)
      return false;
    offset += got;
    for (std::size_t i = 0; i < got; ++i) {
      if (!too_long) line.push_back(block[i]);
      too_long = too_long || line.size() > wanted.size();
      if (block[i] != '\n') continue;
      if (!too_long && line == wanted) return true;
      line.clear();
      too_long = false;
    }
  }
}

}  // namespace packer
