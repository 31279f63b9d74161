/*
 * Text I/O over POSIX files with CR LF line ends. TextWriter writes through stdio, turns each LF
 * into CR LF and keeps the first failure's errno until flush or close reports it. TextReader reads
 * raw blocks with read(), ends the text at a Ctrl-Z byte and turns CR LF back into LF as it splits
 * lines. text_stdout shares one writer over stdout that never closes it.
 */
#include "platform/text_stream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/ascii.h"

namespace platform {

TextWriter::~TextWriter() { close(); }

int TextWriter::open_append(const std::string& path) {
  // "e": close-on-exec, so a started archiver does not inherit the log.
  return open_with_mode(path, "abe");
}

int TextWriter::open_write(const std::string& path) {
  return open_with_mode(path, "wbe");
}

int TextWriter::open_with_mode(const std::string& path, const char* mode) {
  close();
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) return errno;
  owned_ = true;
  error_ = 0;
  return 0;
}

// Each LF becomes CR LF, so "a\nb" goes out as "a", "\r\n", "b". Only the first failure is kept,
// and EIO is used when fwrite left errno at 0.
void TextWriter::write(std::string_view text) {
  if (file_ == nullptr) return;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::size_t plain = lf == std::string_view::npos ? text.size() : lf;
    if (plain > 0 && std::fwrite(text.data(), 1, plain, file_) != plain &&
        error_ == 0)
      error_ = errno != 0 ? errno : EIO;
    if (lf == std::string_view::npos) break;
    if (std::fwrite("\r\n", 1, 2, file_) != 2 && error_ == 0)
      error_ = errno != 0 ? errno : EIO;
    text.remove_prefix(lf + 1);
  }
}

bool TextWriter::failed() const { return error_ != 0; }

int TextWriter::flush() {
  if (file_ != nullptr && std::fflush(file_) != 0 && error_ == 0)
    error_ = errno != 0 ? errno : EIO;
  return error_;
}

// Returns the first error of this file and clears it, so a reopened writer starts clean; only a
// file this writer opened itself is fclosed.
int TextWriter::close() {
  if (file_ == nullptr) return 0;
  flush();
  if (owned_ && std::fclose(file_) != 0 && error_ == 0)
    error_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  owned_ = false;
  int result = error_;
  error_ = 0;
  return result;
}

// After a close file_ is null, so the next call attaches stdout again.
TextWriter& text_stdout() {
  static TextWriter out;
  if (out.file_ == nullptr) out.file_ = stdout;
  return out;
}

void flush_all_streams() { std::fflush(nullptr); }

TextReader::~TextReader() { close(); }

int TextReader::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    fd_ = -1;
    return errno;
  }
  error_ = 0;
  ended_ = false;
  at_ctrl_z_ = false;
  block_start_ = next_block_ = 0;
  pos_ = len_ = 0;
  return 0;
}

// Reads only when every buffered byte is used. block_start_ and next_block_ keep the file offsets
// of the current block: blocks of 512 and then 100 bytes leave them at 512 and 612. A Ctrl-Z as
// the block's first byte gives false at once.
bool TextReader::fill() {
  if (pos_ < len_) return true;
  if (ended_ || fd_ < 0) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buf_, sizeof buf_);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    if (got < 0) error_ = errno;
    ended_ = true;
    return false;
  }
  block_start_ = next_block_;
  next_block_ += static_cast<std::uint64_t>(got);
  pos_ = 0;
  len_ = static_cast<std::size_t>(got);
  // A Ctrl-Z ends the file: nothing after it is read as text.
  if (const void* z = std::memchr(buf_, ascii::kCtrlZ, len_)) {
    len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_);
    ended_ = true;
    at_ctrl_z_ = true;
  }
  return len_ > 0;
}

// Lets fill try read() again after the end of the file, but never past a Ctrl-Z or after a read
// error.
void TextReader::resume() {
  if (fd_ >= 0 && !at_ctrl_z_ && error_ == 0) ended_ = false;
}

ReadStatus TextReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  if (fd_ < 0) return ReadStatus::Error;
  // At most limit - 1 bytes per call: with limit 5, "abcdefg\n" gives "abcd" now and "efg\n" next;
  // a limit of 0 or 1 gives End.
  while (line.size() + 1 < limit) {
    if (!fill()) break;
    char c = buf_[pos_++];
    if (c == '\r') {
      // CR LF reads as one LF; a CR followed by anything else stays.
      if (fill() && buf_[pos_] == '\n') {
        ++pos_;
        c = '\n';
      }
    }
    line.push_back(c);
    if (c == '\n') return ReadStatus::Line;
  }
  if (error_ != 0) {
    line.clear();
    return ReadStatus::Error;
  }
  return line.empty() ? ReadStatus::End : ReadStatus::Line;
}

int TextReader::close() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return result;
}

}  // namespace platform
