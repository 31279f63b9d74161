// How far a run got through its batch file, noted beside it while the run
// works (<batch>.progress), so that a run killed half-way is resumed where
// it stopped. A line done twice would send its request to the ErrorFile,
// its packet being gone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace packer {

// The offset noted once the data behind a Ctrl-Z was handed on: the file
// is done to its end.
constexpr std::uint64_t kPastCtrlZ = ~std::uint64_t{0};

struct Progress {
  std::uint64_t offset = 0;  // of the first byte of the lines not yet done
  // Of the lines done, as read: a batch file begun anew under the same name
  // does not match it, so its lines are not taken for done.
  std::uint64_t hash = 14695981039346656037u;
  // The run stopped between two lines (a stop signal, a read error, a taken
  // batch file still written), not while doing one: the next line is new.
  bool between_lines = false;
};

// Adds a line read to `progress.hash`; `offset_after` is the reader's
// position after the line.
void progress_add_line(Progress& progress, const std::string& line,
                       std::uint64_t offset_after);

// Reads the progress noted last in the file at `path` into `progress`:
// nothing done when the file holds no whole record yet (the run was doing
// its first line). Returns false when there is no file.
bool read_progress(const std::string& path, Progress& progress);

// The progress file of the run, noted after each line. A note that cannot
// be written costs at most lines done twice after a crash, so the run goes
// on.
class ProgressFile {
 public:
  // Opens (creates when missing) the file at `path` for appending, its
  // records after the last whole one cut away.
  void open(const std::string& path);
  void note(const Progress& progress);
  // Closes and deletes the file: every line it speaks of is done.
  void remove();

 private:
  platform::File file_;
  std::string path_;
};

}  // namespace packer
