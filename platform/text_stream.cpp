/*
 * Writers turn LF into CR LF in a buffer that goes out at 8192 bytes, and each open writer sits on
 * a global doubly linked list so that flush_all_streams can empty them all before a child runs.
 * Readers pull 64 KiB blocks, stop at the first Ctrl-Z and fold CR LF into LF, one line at a time.
 */
#include "platform/text_stream.h"

#include <cstring>

#include "common/ascii.h"

namespace platform {

namespace {

// A writer's buffer goes to its file once it holds this much.
constexpr std::size_t kWriteBuffer = 8192;

TextWriter* g_open_writers = nullptr;

}  // namespace

TextWriter::~TextWriter() { close(); }

Status TextWriter::open_append(const std::string& path) {
  return open_file(path, OpenMode::Append);
}

Status TextWriter::open_write(const std::string& path) {
  return open_file(path, OpenMode::Truncate);
}

Status TextWriter::open_file(const std::string& path, OpenMode mode) {
  close();
  File file;
  Status status = file.open(path, mode);
  if (!status.ok()) return status;
  attach(std::move(file));
  return {};
}

void TextWriter::attach(File file) {
  file_ = std::move(file);
  error_ = {};
  // Pushes this writer at the head of the list; close() unlinks it, so a writer is on the list
  // only while its file is open.
  next_ = g_open_writers;
  if (next_ != nullptr) next_->previous_ = this;
  previous_ = nullptr;
  g_open_writers = this;
}

void TextWriter::write(std::string_view text) {
  if (!file_.is_open()) return;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      buffer_.append(text);
      break;
    }
    // Each LF becomes CR LF: "a\nb" buffers "a\r\nb", and text after the last LF waits in the
    // buffer.
    buffer_.append(text.substr(0, lf)).append("\r\n");
    text.remove_prefix(lf + 1);
  }
  // The test comes after the whole text is buffered, so one large write may grow the buffer past
  // kWriteBuffer.
  if (buffer_.size() >= kWriteBuffer) flush();
}

Status TextWriter::flush() {
  if (file_.is_open() && !buffer_.empty()) {
    Status status = file_.write(buffer_.data(), buffer_.size());
    // Only the first failure is kept, and the buffer is dropped even when its write failed.
    if (error_.ok()) error_ = status;
  }
  buffer_.clear();
  return error_;
}

Status TextWriter::close() {
  if (!file_.is_open()) return {};
  flush();
  Status status = file_.close();
  if (error_.ok()) error_ = status;
  if (previous_ != nullptr)
    previous_->next_ = next_;
  else
    g_open_writers = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  previous_ = next_ = nullptr;
  Status result = error_;
  error_ = {};
  return result;
}

TextWriter& text_stdout() {
  static TextWriter out;
  if (!out.file_.is_open()) out.attach(File::standard_output());
  return out;
}

void flush_all_streams() {
  for (TextWriter* writer = g_open_writers; writer != nullptr;
       writer = writer->next_)
    writer->flush();
}

Status TextReader::open(const std::string& path) {
  close();
  Status status = file_.open(path, OpenMode::Read);
  if (!status.ok()) return status;
  error_ = {};
  ended_ = false;
  at_ctrl_z_ = false;
  block_start_ = next_block_ = 0;
  pos_ = len_ = 0;
  return {};
}

bool TextReader::fill() {
  if (pos_ < len_) return true;
  if (ended_ || !file_.is_open()) return false;
  std::size_t got = 0;
  error_ = file_.read(buf_, sizeof buf_, got);
  if (!error_.ok() || got == 0) {
    ended_ = true;
    return false;
  }
  block_start_ = next_block_;
  next_block_ += got;
  pos_ = 0;
  len_ = got;
  // A Ctrl-Z ends the file: nothing after it is read as text.
  if (const void* z = std::memchr(buf_, ascii::kCtrlZ, len_)) {
    // Cuts the data at the Ctrl-Z, so position() then gives the offset of that byte.
    len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_);
    ended_ = true;
    at_ctrl_z_ = true;
  }
  return len_ > 0;
}

void TextReader::resume() {
  if (file_.is_open() && !at_ctrl_z_ && error_.ok()) ended_ = false;
}

ReadStatus TextReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  if (!file_.is_open()) return ReadStatus::Error;
  // Stops one short of limit, as fgets does: a limit of 4 gives at most 3 characters.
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
  if (!error_.ok()) {
    line.clear();
    return ReadStatus::Error;
  }
  return line.empty() ? ReadStatus::End : ReadStatus::Line;
}

}  // namespace platform
