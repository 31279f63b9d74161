// The two line readers: platform::TextReader, which reads the packer's text
// files in DOS text mode, and badmsg::LineReader, which reads tarnlist.cfg
// byte for byte.
//
// Input: byte 0 picks the line limit (2 to 300), byte 1 where the file is
// cut for a first reading before the rest is appended and the reader
// resumes, byte 2 (from 240 up) a filler in front that puts the data 0 to
// 15 bytes before the end of the reader's first 64 KiB block, so that the
// data crosses a block boundary; the bytes after these three are the data.
// With the filler the limit is 64 to 300: a shorter one would make a
// thousand reads of the filler for every input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "badmsg/line_reader.h"
#include "common/ascii.h"
#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "platform/text_stream.h"

using fuzz_support::check;

namespace {

constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kTextBlock = 65536;  // TextReader's buffer
constexpr std::uint8_t kFillerFrom = 240;

// The text a TextReader gives for `bytes`: everything before the first
// Ctrl-Z, with each CR LF pair read as LF.
std::string text_mode(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(ascii::kCtrlZ));
  std::string text;
  text.reserve(bytes.size());
  // Copied a run at a time: the filler makes this 64 KiB long.
  for (std::size_t pair; (pair = bytes.find("\r\n")) != bytes.npos;) {
    text.append(bytes.substr(0, pair));
    bytes.remove_prefix(pair + 1);
  }
  text.append(bytes);
  return text;
}

std::string filler(std::size_t size) {
  static const std::string kLine = "0123456789 abcdefghijklmnopqrstuvwxyz\r\n";
  std::string text;
  while (text.size() < size) text += kLine;
  text.resize(size);
  return text;
}

// A line holds at most limit - 1 characters and a LF only at its end. A
// line shorter than that which does not end in LF ends the data read so
// far: the next read must find nothing.
void check_line(const std::string& line, std::size_t limit,
                bool& must_end_next) {
  check(!must_end_next, "a line after a short line without LF");
  check(!line.empty(), "an empty line read");
  check(line.size() < limit, "a line over the limit");
  std::size_t lf = line.find('\n');
  check(lf == std::string::npos || lf + 1 == line.size(), "a LF inside a line");
  must_end_next = lf == std::string::npos && line.size() + 1 < limit;
}

// Reads `reader` to its end. Returns what was read; checks every line and
// the reader's position against `file` (the file's bytes at that moment).
std::string read_to_end(platform::TextReader& reader, std::size_t limit,
                        std::string_view file) {
  std::string text;
  std::string line;
  bool must_end_next = false;
  for (;;) {
    platform::ReadStatus status = reader.read_line(line, limit);
    check(reader.position() <= file.size(), "position beyond the file");
    if (status == platform::ReadStatus::End) break;
    check(status == platform::ReadStatus::Line, "a read error");
    check(line.find(ascii::kCtrlZ) == std::string::npos, "a Ctrl-Z in a line");
    check_line(line, limit, must_end_next);
    text += line;
  }
  check(line.empty(), "End with a line");
  std::size_t ctrl_z = file.find(ascii::kCtrlZ);
  if (reader.at_ctrl_z()) {
    check(reader.position() < file.size() &&
              file[reader.position()] == ascii::kCtrlZ,
          "at_ctrl_z() but no Ctrl-Z at position()");
    check(reader.position() == ctrl_z, "stopped past the first Ctrl-Z");
  } else {
    check(ctrl_z == std::string_view::npos, "read past a Ctrl-Z");
    check(reader.position() == file.size(), "End before the file's end");
  }
  return text;
}

void check_text_reader(const std::string& path, std::size_t limit,
                       std::string_view first, std::string_view rest) {
  fuzz_support::write_file(path, first);
  // The reader holds a 64 KiB buffer: one for the process spares the
  // allocation, and open() starts it afresh.
  static const auto reader = std::make_unique<platform::TextReader>();
  check(reader->open(path).ok(), "cannot open the text file");
  std::string text = read_to_end(*reader, limit, first);

  std::string whole(first);
  whole += rest;
  {
    platform::File file;
    check(file.open(path, platform::OpenMode::Append).ok() &&
              file.write(rest.data(), rest.size()).ok() && file.close().ok(),
          "cannot append to the text file");
  }
  bool stopped = reader->at_ctrl_z();
  reader->resume();
  text += read_to_end(*reader, limit, stopped ? first : whole);
  check(reader->close().ok(), "close failed");

  // A Ctrl-Z ends the file for good; otherwise the appended bytes are read
  // as if the file had been whole, but for a CR LF pair that the cut split.
  std::string expected = text_mode(first);
  if (!stopped) expected += text_mode(rest);
  check(text == expected, "the lines are not the file in text mode");
}

void check_line_reader(const std::string& path, std::size_t limit,
                       std::string_view file) {
  badmsg::LineReader reader;
  check(reader.open(path).ok(), "cannot open the file as lines");
  std::string pieces;
  std::string piece;
  bool must_end_next = false;
  badmsg::PieceStatus status;
  while ((status = reader.read_piece(piece, limit)) ==
         badmsg::PieceStatus::Piece) {
    check_line(piece, limit, must_end_next);
    pieces += piece;
  }
  check(status == badmsg::PieceStatus::End, "a read error");
  check(pieces == file, "the pieces are not the file");
  reader.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kHeaderSize) return 0;
  static const std::string path = fuzz_support::scratch_path("text");
  bool with_filler = data[2] >= kFillerFrom;
  std::size_t limit = with_filler ? 64 + data[0] % 237 : 2 + data[0] % 299;
  std::string_view bytes(reinterpret_cast<const char*>(data) + kHeaderSize,
                         size - kHeaderSize);
  std::size_t cut = bytes.size() * data[1] / 255;
  std::string first;
  if (data[2] >= kFillerFrom)
    first = filler(kTextBlock - (data[2] - kFillerFrom));
  first += bytes.substr(0, cut);
  std::string_view rest = bytes.substr(cut);

  check_text_reader(path, limit, first, rest);
  std::string whole = first;
  whole += rest;
  check_line_reader(path, limit, whole);
  return 0;
}
