// A batch run: the requests of the batch file in file order, and with -r
// its end of run, in which the LeftFile becomes the batch file of the next
// run, so that the requests left now are tried again, and no line that the
// tosser wrote meanwhile is lost.
#pragma once

#include <string>

#include "packer/exit_codes.h"
#include "packer/request.h"

namespace packer {

// Does the requests of the batch file `batch_path`, line by line, and with
// -r its end of run; everything that decides the exit code goes to
// `outcome`. A batch file that cannot be opened or read, or that is one of
// the run's side files or its log, is logged ("File not found or I/O Error:
// ", "Batch file <name> is also a side file") and ends the run with
// kExitBatchFile. A stop signal ends the run after the line being done;
// without -r the batch file keeps the lines not yet done, with it they go to
// the LeftFile.
//
// The end of run takes the batch file away under a private name first, so
// that the tosser starts a new one; then does the lines that arrived up to
// then, appends the other letter case's LeftFile to the LeftFile L, carries
// any data behind a Ctrl-Z to L unchanged, and puts L in the batch file's
// place, or appends L's lines to a new batch file the tosser has made
// meanwhile. Only then is the batch file deleted. A run with wrong lines, or
// with a request not recorded, puts the batch file back as it was instead.
void run_batch(PackerRun& run, const std::string& batch_path,
               RunOutcome& outcome);

}  // namespace packer
