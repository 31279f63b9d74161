/*
 * Serves lines through a fixed buffer. read_piece takes bytes from buf_ between pos_ and len_ and
 * calls fill when they run out. error_ keeps a read failure, so later fills stop and read_piece
 * reports Error.
 */
#include "badmsg/line_reader.h"

#include <cstring>

namespace badmsg {

platform::Status LineReader::open(const std::string& path) {
  close();
  platform::Status status = file_.open(path, platform::OpenMode::Read);
  if (!status.ok()) return status;
  fill();
  if (!error_.ok()) {
    status = error_;
    close();
  }
  return status;
}

bool LineReader::fill() {
  if (pos_ < len_) return true;
  if (!file_.is_open() || !error_.ok()) return false;
  pos_ = len_ = 0;
  error_ = file_.read(buf_.data(), buf_.size(), len_);
  return len_ > 0;
}

PieceStatus LineReader::read_piece(std::string& piece, std::size_t limit) {
  piece.clear();
  // With limit 3, the line "abcd" plus LF arrives as "ab", "cd" and the LF alone.
  while (piece.size() + 1 < limit && fill()) {
    std::size_t want = limit - 1 - piece.size();
    std::size_t avail = len_ - pos_;
    std::size_t take = want < avail ? want : avail;
    const char* start = buf_.data() + pos_;
    if (const void* lf = std::memchr(start, '\n', take))
      take = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
    piece.append(start, take);
    pos_ += take;
    if (piece.back() == '\n') break;
  }
  if (!error_.ok()) return PieceStatus::Error;
  return piece.empty() ? PieceStatus::End : PieceStatus::Piece;
}

void LineReader::close() {
  file_.close();
  error_ = {};
  pos_ = len_ = 0;
}

}  // namespace badmsg
