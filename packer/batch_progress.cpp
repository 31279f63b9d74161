#include "packer/batch_progress.h"

#include <cinttypes>
#include <cstdio>

namespace packer {

namespace {

// A record: "P" (or "C" when the run stopped between lines), the offset
// and the hash in 16 hex digits each, blanks between, LF. Records are
// appended, so that a note is one write, and the last whole one counts. A
// checkpoint is three records written at once: "S" with the offset and the
// hash, "L" with both LeftFiles' sizes, "E" with both ErrorFiles'.
constexpr std::size_t kRecordSize = 36;
constexpr std::uint64_t kFnvPrime = 1099511628211u;

std::string record_of(char kind, std::uint64_t first, std::uint64_t second) {
  char text[kRecordSize + 1];
  std::snprintf(text, sizeof text, "%c %016" PRIx64 " %016" PRIx64 "\n", kind,
                first, second);
  return std::string(text, kRecordSize);
}

bool parse_hex(const char* digits, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < 16; ++i) {
    char c = digits[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return true;
}

// Reads a record into its kind and its two numbers; false when it is none.
bool parse_record(const char* text, char& kind, std::uint64_t& first,
                  std::uint64_t& second) {
  kind = text[0];
  return text[1] == ' ' && text[18] == ' ' && text[kRecordSize - 1] == '\n' &&
         parse_hex(text + 2, first) && parse_hex(text + 19, second);
}

// Follows the records one by one, as read_progress meets them.
struct RecordScan {
  explicit RecordScan(ProgressMarks& marks) : marks(marks) {}

  ProgressMarks& marks;
  bool checkpointed = false;
  int checkpoint_part = 0;  // the records of a checkpoint seen so far
  Progress pending;         // of the checkpoint being read

  void add(char kind, std::uint64_t first, std::uint64_t second) {
    if (kind == 'P' || kind == 'C') {
      marks.last.offset = first;
      marks.last.hash = second;
      marks.last.between_lines = kind == 'C';
      marks.noted_since_checkpoint = true;
    } else if (kind == 'S') {
      pending.offset = first;
      pending.hash = second;
      checkpoint_part = 1;
      return;
    } else if (kind == 'L' && checkpoint_part == 1) {
      sides.left[0] = first;
      sides.left[1] = second;
      checkpoint_part = 2;
      return;
    } else if (kind == 'E' && checkpoint_part == 2) {
      marks.checkpoint = pending;
      marks.sides = sides;
      marks.sides.error[0] = first;
      marks.sides.error[1] = second;
      marks.last = pending;
      marks.noted_since_checkpoint = false;
      checkpointed = true;
    }
    checkpoint_part = 0;
  }

  SideFileSizes sides;
};

}  // namespace

void progress_add_line(Progress& progress, const std::string& line,
                       std::uint64_t offset_after) {
  // FNV-1a over the line and a separator, so that "ab" + "c" differs from
  // "a" + "bc".
  for (char c : line) {
    progress.hash ^= static_cast<unsigned char>(c);
    progress.hash *= kFnvPrime;
  }
  progress.hash ^= 0x0a;
  progress.hash *= kFnvPrime;
  progress.offset = offset_after;
}

bool read_progress(const std::string& path, ProgressMarks& marks) {
  marks = ProgressMarks();
  platform::File file;
  if (!file.open(path, platform::OpenMode::Read).ok()) return false;
  RecordScan scan(marks);
  char block[kRecordSize * 256];
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (!file.read_at(offset, block, sizeof block, got).ok() || got == 0) break;
    for (std::size_t at = 0; at + kRecordSize <= got; at += kRecordSize) {
      char kind = 0;
      std::uint64_t first = 0, second = 0;
      if (parse_record(block + at, kind, first, second))
        scan.add(kind, first, second);
    }
    offset += got / kRecordSize * kRecordSize;
    if (got < kRecordSize) break;
  }
  // Written by a run that noted no checkpoint: its notes are all there is.
  if (!scan.checkpointed) {
    marks.checkpoint = marks.last;
    marks.noted_since_checkpoint = true;
  }
  marks.checkpoint.between_lines = false;
  return true;
}

void ProgressFile::open(const std::string& path) {
  path_ = path;
  std::uint64_t size = 0;
  if (!file_.open(path, platform::OpenMode::Append).ok() ||
      !file_.size(size).ok())
    return;
  // A record cut short by a power cut would put every later one out of
  // step.
  if (size % kRecordSize != 0) file_.truncate(size / kRecordSize * kRecordSize);
}

void ProgressFile::note(const Progress& progress) {
  if (!file_.is_open()) return;
  std::string record = record_of(progress.between_lines ? 'C' : 'P',
                                 progress.offset, progress.hash);
  file_.write(record.data(), record.size());
}

void ProgressFile::note_checkpoint(const Progress& progress,
                                   const SideFileSizes& sides) {
  if (!file_.is_open()) return;
  std::string records = record_of('S', progress.offset, progress.hash) +
                        record_of('L', sides.left[0], sides.left[1]) +
                        record_of('E', sides.error[0], sides.error[1]);
  file_.write(records.data(), records.size());
}

void ProgressFile::remove() {
  file_.close();
  if (!path_.empty()) platform::file_delete(path_);
}

}  // namespace packer
