// The end of a -r run: the LeftFile becomes the batch file of the next run,
// so that the requests left now are tried again, and no line that the
// tosser wrote meanwhile is lost.
#pragma once

#include <string>

#include "packer/request.h"
#include "platform/text_stream.h"

namespace packer {

// Ends a -r run whose batch file `batch_path` was read to its end through
// `batch`. Takes the batch file away under a private name first, so that the
// tosser starts a new one; then does the lines that arrived up to then (or,
// after a stop signal, keeps them in the LeftFile), appends the other
// letter case's LeftFile to the LeftFile L, then carries any data behind a
// Ctrl-Z to L unchanged, and puts L in the batch file's place, or appends
// L's lines to a new batch file the tosser has made meanwhile. Only
// then is the batch file deleted. When a line could not be recorded
// (run.record_failed), the batch file is put back as it was instead.
// Returns kExitOk, kExitLeftMove or kExitBatchDelete; sets *wrong_line_seen
// when a late line has the wrong number of words.
int end_of_run(PackerRun& run, const std::string& batch_path,
               platform::TextReader& batch, bool& wrong_line_seen);

}  // namespace packer
