#include "packer/flow_file.h"

#include <cstdint>

#include "common/ascii.h"
#include "platform/file.h"

namespace packer {

namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Reads the flow file once, from its start to its end or its first Ctrl-Z,
// and tells whether a line lists `bundle_path`.
bool flow_lists_bundle(platform::File& file, const std::string& bundle_path) {
  char buffer[kFlowScanBlock];
  std::size_t column = 0;  // characters of the current line seen so far
  bool differs = false;    // the current line cannot list the bundle
  auto line_lists_bundle = [&] {
    return !differs && column == bundle_path.size() + 1;
  };
  for (;;) {
    std::size_t got = 0;
    if (file.read(buffer, sizeof buffer, got) != 0 || got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == ascii::kCtrlZ) return line_lists_bundle();
      if (is_line_end(c)) {
        if (line_lists_bundle()) return true;
        column = 0;
        differs = false;
        continue;
      }
      // The first character is the flavour prefix, whatever it is.
      if (column > 0 &&
          (column > bundle_path.size() || bundle_path[column - 1] != c))
        differs = true;
      ++column;
    }
  }
  return line_lists_bundle();
}

}  // namespace

void flow_append(Log& log, const std::string& flow_path, char flavour,
                 const std::string& bundle_path) {
  // Whether the new line needs a line end in front, so that it does not
  // join a last line that has none.
  bool needs_line_end = false;
  {
    platform::File file;
    if (file.open(flow_path, platform::OpenMode::ReadWriteCreate) == 0) {
      std::uint64_t size = 0;
      char last = 0;
      std::size_t got = 0;
      if (file.size(size) == 0 && size > 0 &&
          file.read_at(size - 1, &last, 1, got) == 0 && got == 1) {
        if (last == ascii::kCtrlZ && file.truncate(size - 1) == 0) {
          --size;
          if (size == 0 || file.read_at(size - 1, &last, 1, got) != 0) got = 0;
        }
        needs_line_end = got == 1 && !is_line_end(last);
      }
      if (flow_lists_bundle(file, bundle_path)) return;
    }
  }

  std::string line;
  if (needs_line_end) line = "\r\n";
  line.push_back(flavour);
  line.append(bundle_path).append("\r\n");
  platform::File file;
  int error = file.open(flow_path, platform::OpenMode::Append);
  if (error == 0) error = file.write(line.data(), line.size());
  if (file.close() != 0 && error == 0) error = 1;
  if (error != 0) log_msg(log, "Can't append line ", bundle_path, " to ", flow_path);
}

}  // namespace packer
