// Text-mode streams: the packer's files and both programs' standard output
// keep the DOS text conventions byte for byte on every OS. A written LF goes
// out as CR LF; on reading, CR LF is one line end and Ctrl-Z ends the file.
// The streams are plain code over platform::File, the same on every OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform {

// Writes text, turning each LF into CR LF. Buffered; the buffer reaches the
// file on flush(), close(), when it fills, and before another program
// starts (flush_all_streams). Owns the file it opened.
class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Opens `path` for appending (created when missing; every write lands at
  // the file's current end).
  Status open_append(const std::string& path);
  // Opens `path` for writing, truncating it.
  Status open_write(const std::string& path);

  bool is_open() const { return file_.is_open(); }
  void write(std::string_view text);
  // True once any write or flush has failed since the stream was opened.
  bool failed() const { return !error_.ok(); }
  // Returns the first failure since the stream was opened, if any.
  Status flush();
  // Flushes and closes. Returns the first failure (a write, the flush or
  // the close itself), if any. A closed writer may be reopened.
  Status close();

 private:
  friend TextWriter& text_stdout();
  friend void flush_all_streams();
  Status open_file(const std::string& path, OpenMode mode);
  void attach(File file);

  File file_;
  std::string buffer_;
  Status error_;
  // Every open writer is on one list, so that all of them can be flushed
  // before another program writes to the same files.
  TextWriter* previous_ = nullptr;
  TextWriter* next_ = nullptr;
};

// Standard output as a text-mode console: LF goes out as CR LF.
TextWriter& text_stdout();

// Writes out what every open text writer holds, standard output included,
// so that it reaches its file before another program writes there.
void flush_all_streams();

enum class ReadStatus { Line, End, Error };

// Reads a file in text mode, a line at a time, in a buffer of fixed size.
class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Fails when the file cannot be opened.
  Status open(const std::string& path);
  bool is_open() const { return file_.is_open(); }

  // Reads the next line as fgets(buf, limit) would in text mode: the
  // characters up to and including the next LF, but at most limit - 1 of
  // them; the rest of a longer line comes with the next call. CR LF arrives
  // as LF, a lone CR stays in the line, and a Ctrl-Z byte ends the file.
  // Returns End when nothing is left, Error when the file could not be read
  // (the line then holds nothing of the failed read).
  ReadStatus read_line(std::string& line, std::size_t limit);

  // True once reading has stopped at a Ctrl-Z byte.
  bool at_ctrl_z() const { return at_ctrl_z_; }
  // The offset in the file of the next byte not yet read: after a stop at a
  // Ctrl-Z, the offset of that byte.
  std::uint64_t position() const { return block_start_ + pos_; }
  // After End at the end of the data, reads on into what has been appended
  // to the file since. Nothing changes after a Ctrl-Z or an error.
  void resume();

  // Closes the file. Fails when the close does.
  Status close() { return file_.close(); }

 private:
  // Fills the buffer when it is used up. Returns false at the end of the
  // data or on a read error (then error_ is set).
  bool fill();

  File file_;
  Status error_;
  bool ended_ = false;
  bool at_ctrl_z_ = false;
  std::uint64_t block_start_ = 0;  // the file offset of buf_[0]
  std::uint64_t next_block_ = 0;   // the file offset of the next read
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  char buf_[65536];
};

}  // namespace platform
