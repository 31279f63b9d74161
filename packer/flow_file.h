// A destination's flow file: the list of files the mailer is to send there,
// one a line, each behind a one-character prefix that tells the mailer what
// to do with the file once it is sent.
#pragma once

#include <cstddef>
#include <string>

#include "packer/log.h"
#include "platform/file.h"

namespace packer {

// The flow file is read in blocks of this size, so that a file of any
// length is scanned in memory that does not grow with it.
constexpr std::size_t kFlowScanBlock = 16384;

// The open flow file of the request being done. It is opened before the
// archiver or the move command runs, so that a bundle is never made for a
// flow file that cannot list it. A flow file that the open created and
// nothing was written to is removed again when the owner goes out of scope:
// a failed request leaves no empty flow file behind.
struct FlowFile {
  FlowFile() = default;
  ~FlowFile();
  FlowFile(const FlowFile&) = delete;
  FlowFile& operator=(const FlowFile&) = delete;

  std::string path;
  platform::File file;
  bool created = false;  // the open made the file
};

// Opens `path` for the scan and the append, creating it when missing. The
// open never waits (a FIFO would block the run for good), and the file must
// be a regular file, after links are followed, so that a sysop may link
// flow files. Returns true, or logs "Can't open flow file <path>: <reason>"
// and returns false.
bool flow_open(Log& log, FlowFile& flow, const std::string& path);

// Lists the bundle in the open flow file as `flavour` + `bundle_path` + CR
// LF, unless a line already lists it: any first character but "~", then
// exactly `bundle_path`. A mailer marks a line it has sent with "~", so such
// a line lists nothing. Ctrl-Z bytes are passed over, and a final one is
// removed. The file is read once and closed, except after a failed write:
// it then stays open for the owner, which removes it if the open created it
// and it is still empty. A failed write or close is returned after the log
// line "Can't append line <bundle> to <flow>".
platform::Status flow_append(Log& log, FlowFile& flow, char flavour,
                             const std::string& bundle_path);

}  // namespace packer
