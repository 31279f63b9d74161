#include "packer/flow_file.h"

#include <cstdint>

#include "common/ascii.h"

namespace packer {

namespace {

// The prefix a mailer writes over a line it has sent.
constexpr char kSentMark = '~';

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Reads the flow file once, from its start to its end, and tells whether a
// line lists `bundle_path`. A Ctrl-Z byte is passed over wherever it
// stands: appends go behind it, so stopping there would list a bundle again
// with every request.
bool flow_lists_bundle(platform::File& file, const std::string& bundle_path) {
  char buffer[kFlowScanBlock];
  std::size_t column = 0;  // characters of the current line seen so far
  bool differs = false;    // the current line cannot list the bundle
  auto line_lists_bundle = [&] {
    return !differs && column == bundle_path.size() + 1;
  };
  for (;;) {
    std::size_t got = 0;
    if (!file.read(buffer, sizeof buffer, got).ok() || got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == ascii::kCtrlZ) continue;
      if (is_line_end(c)) {
        if (line_lists_bundle()) return true;
        column = 0;
        differs = false;
        continue;
      }
      // The first character is the flavour prefix, whatever it is, unless
      // it marks the line as sent.
      if (column == 0
              ? c == kSentMark
              : column > bundle_path.size() || bundle_path[column - 1] != c)
        differs = true;
      ++column;
    }
  }
  return line_lists_bundle();
}

// Removes a final Ctrl-Z. Returns whether a new line needs a line end in
// front, so that it does not join a last line that has none.
bool drop_final_ctrl_z(platform::File& file) {
  std::uint64_t size = 0;
  char last = 0;
  std::size_t got = 0;
  if (!file.size(size).ok() || size == 0 ||
      !file.read_at(size - 1, &last, 1, got).ok() || got != 1)
    return false;
  if (last == ascii::kCtrlZ && file.truncate(size - 1).ok()) {
    --size;
    if (size == 0 || !file.read_at(size - 1, &last, 1, got).ok() || got != 1)
      return false;
  }
  return !is_line_end(last);
}

}  // namespace

FlowFile::~FlowFile() {
  std::uint64_t size = 0;
  bool empty = file.is_open() && file.size(size).ok() && size == 0;
  file.close();
  if (created && empty) platform::file_delete(path);
}

bool flow_open(Log& log, FlowFile& flow, const std::string& path) {
  flow.path = path;
  flow.created = !platform::file_exists(path);
  platform::Status status =
      flow.file.open(path, platform::OpenMode::ReadAppendNoWait);
  platform::FileKind kind = platform::FileKind::Regular;
  if (status.ok()) status = flow.file.kind(kind);
  if (status.ok() && kind == platform::FileKind::Regular) return true;
  flow.file.close();
  flow.created = false;
  log_msg(log, "Can't open flow file ", path, ": ",
          status.ok() ? "not a regular file" : platform::error_text(status));
  return false;
}

platform::Status flow_append(Log& log, FlowFile& flow, char flavour,
                             const std::string& bundle_path) {
  bool needs_line_end = drop_final_ctrl_z(flow.file);
  if (flow_lists_bundle(flow.file, bundle_path)) {
    flow.file.close();
    return {};
  }
  std::string line;
  if (needs_line_end) line = "\r\n";
  line.push_back(flavour);
  line.append(bundle_path).append("\r\n");
  // The file was opened for appending: the line lands at its end, also
  // behind lines another program appended meanwhile.
  platform::Status status = flow.file.write(line.data(), line.size());
  // After a failed write the file stays open, so that its owner can tell
  // that a flow file the open created is still empty, and remove it.
  if (status.ok()) status = flow.file.close();
  if (!status.ok())
    log_msg(log, "Can't append line ", bundle_path, " to ", flow.path);
  return status;
}

}  // namespace packer
