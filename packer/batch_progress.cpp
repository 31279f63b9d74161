#include "packer/batch_progress.h"

#include <cinttypes>
#include <cstdio>

namespace packer {

namespace {

// A record: "P" (or "C" when the run stopped between lines), the offset
// and the hash in 16 hex digits each, blanks between, LF. Records are appended,
// so that a note is one write, and the last whole one counts.
constexpr std::size_t kRecordSize = 36;
constexpr std::uint64_t kFnvPrime = 1099511628211u;

std::string record_of(const Progress& progress) {
  char text[kRecordSize + 1];
  std::snprintf(text, sizeof text, "%c %016" PRIx64 " %016" PRIx64 "\n",
                progress.between_lines ? 'C' : 'P', progress.offset,
                progress.hash);
  return std::string(text, kRecordSize);
}

bool parse_record(const char* text, Progress& progress) {
  if ((text[0] != 'P' && text[0] != 'C') || text[1] != ' ' || text[18] != ' ' ||
      text[kRecordSize - 1] != '\n')
    return false;
  auto hex = [](const char* digits, std::uint64_t& value) {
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
  };
  progress.between_lines = text[0] == 'C';
  return hex(text + 2, progress.offset) && hex(text + 19, progress.hash);
}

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

bool read_progress(const std::string& path, Progress& progress) {
  platform::File file;
  std::uint64_t size = 0;
  if (!file.open(path, platform::OpenMode::Read).ok() || !file.size(size).ok())
    return false;
  // A run that noted nothing yet was doing its first line.
  if (size < kRecordSize) {
    progress = Progress();
    return true;
  }
  char text[kRecordSize];
  std::size_t got = 0;
  std::uint64_t last = size / kRecordSize * kRecordSize - kRecordSize;
  return file.read_at(last, text, kRecordSize, got).ok() &&
         got == kRecordSize && parse_record(text, progress);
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
  std::string record = record_of(progress);
  file_.write(record.data(), record.size());
}

void ProgressFile::remove() {
  file_.close();
  if (!path_.empty()) platform::file_delete(path_);
}

}  // namespace packer
