// How far a run got through its batch file, noted beside it while the run
// works (<batch>.progress), so that a run that stopped half-way, killed or
// by a power cut, is resumed where its work is sure to be on the disk. A
// line done twice would send its request to the ErrorFile, its packet
// being gone.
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

// The sizes of the side files (LeftFiles and ErrorFiles, by letter case)
// when a checkpoint was noted: the lines written after them are the ones
// that the lines done since wrote.
struct SideFileSizes {
  std::uint64_t left[2] = {0, 0};
  std::uint64_t error[2] = {0, 0};
};

// What a progress file says. The lines before `checkpoint` are done and on
// the disk (they were noted after a sync), so no crash takes them back; the
// lines from there on may have been done, but a power cut may have taken
// their work back, and they are looked at again: up to `last` when a note
// follows the checkpoint (the run stopped between lines there, or handed
// on what lies behind a Ctrl-Z), else all of them.
struct ProgressMarks {
  Progress last;
  Progress checkpoint;
  SideFileSizes sides;
  bool noted_since_checkpoint = false;
};

// Adds a line read to `progress.hash`; `offset_after` is the reader's
// position after the line.
void progress_add_line(Progress& progress, const std::string& line,
                       std::uint64_t offset_after);

// Reads the file at `path` in one pass: the progress noted last, nothing
// done when the file holds no whole record yet (the run was doing its first
// line), and the last whole checkpoint (without one, the last note is taken
// for it). Returns false when there is no file.
bool read_progress(const std::string& path, ProgressMarks& marks);

// The progress file of the run, noted at each checkpoint. A note that
// cannot be written costs at most lines looked at again after a crash, so
// the run goes on.
class ProgressFile {
 public:
  // Opens (creates when missing) the file at `path` for appending, its
  // records after the last whole one cut away.
  void open(const std::string& path);
  void note(const Progress& progress);
  // Notes that the lines before `progress` are durable, and the side files'
  // sizes at that moment.
  void note_checkpoint(const Progress& progress, const SideFileSizes& sides);
  // Closes and deletes the file: every line it speaks of is done.
  void remove();

 private:
  platform::File file_;
  std::string path_;
};

}  // namespace packer
