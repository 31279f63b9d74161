// Reading a file's lines as raw bytes, without any translation, in memory
// that does not grow with the file or its lines.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/file.h"

namespace badmsg {

enum class PieceStatus { Piece, End, Error };

// One open file at a time, read through a fixed 4096-byte buffer.
class LineReader {
 public:
  // Opens `path`, closing any file open before, and reads its first block,
  // so that a path that names no readable file (a directory, say) fails
  // here. On failure no file is open.
  platform::Status open(const std::string& path);

  // Reads the next piece of a line as fgets(buf, limit) does: the bytes up
  // to and including the next LF, but at most limit - 1 of them, so a longer
  // line comes in several pieces. Bytes arrive as stored, CR and NUL
  // included. Returns End when nothing is left, Error when the file could
  // not be read. Precondition: limit >= 2.
  PieceStatus read_piece(std::string& piece, std::size_t limit);

  // Closes the file; until the next open, read_piece returns End.
  void close();

 private:
  // Refills the buffer when it is used up. Returns false at the end of the
  // file or on a read error (error_ is then set).
  bool fill();

  platform::File file_;
  platform::Status error_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::array<char, 4096> buf_{};
};

}  // namespace badmsg
