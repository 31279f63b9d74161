// A destination's flow file: the list of files the mailer is to send there,
// one a line, each behind a one-character prefix that tells the mailer what
// to do with the file once it is sent.
#pragma once

#include <cstddef>
#include <string>

#include "packer/log.h"

namespace packer {

// The flow file is read in blocks of this size, so that a file of any
// length is scanned in memory that does not grow with it.
constexpr std::size_t kFlowScanBlock = 16384;

// Lists the bundle in the flow file as `flavour` + `bundle_path` + CR LF,
// unless a line already lists it (any first character, then exactly
// `bundle_path`). A final Ctrl-Z of the file is removed. The file is read
// once. A failure to write is logged as "Can't append line <bundle> to
// <flow>"; the caller learns nothing of it.
void flow_append(Log& log, const std::string& flow_path, char flavour,
                 const std::string& bundle_path);

}  // namespace packer
