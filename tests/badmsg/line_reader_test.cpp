/*
 * Checks LineReader, which returns a file's bytes unchanged as pieces. Each piece ends at a line
 * feed or holds at most limit less one bytes, and open reports an errno-style code when a path
 * cannot be read.
 */
#include "badmsg/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using badmsg::LineReader;
using badmsg::PieceStatus;

class LineReaderTest : public testing_support::TempDirTest {
 protected:
  // Every piece of the file, read with `limit`, until the end.
  std::vector<std::string> pieces(const std::string& bytes, std::size_t limit) {
    // Every call rewrites file "f" in the test's temporary directory, so each call reads only its
    // own bytes.
    testing_support::write_file("f", bytes);
    LineReader reader;
    EXPECT_TRUE(reader.open("f").ok());
    std::vector<std::string> result;
    std::string piece;
    PieceStatus status;
    while ((status = reader.read_piece(piece, limit)) == PieceStatus::Piece)
      result.push_back(piece);
    EXPECT_EQ(status, PieceStatus::End);
    // Once End has been returned, reading again must give End again rather than a new piece.
    EXPECT_EQ(reader.read_piece(piece, limit), PieceStatus::End);
    return result;
  }
};

TEST_F(LineReaderTest, BytesArriveAsStored) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(pieces("ab\ncd\r\nef", 10), (Pieces{"ab\n", "cd\r\n", "ef"}));
  // No text-mode reading: a lone CR, NUL and Ctrl-Z are ordinary bytes.
  EXPECT_EQ(pieces(std::string("a\rb\0c\x1A"
                               "d\n\n",
                               9),
                   10),
            (Pieces{std::string("a\rb\0c\x1A"
                                "d\n",
                                8),
                    "\n"}));
  EXPECT_EQ(pieces("", 10), Pieces{});
}

TEST_F(LineReaderTest, LongLinesComeInPiecesOfLimitLessOne) {
  using Pieces = std::vector<std::string>;
  // With limit 5 a piece holds at most 4 bytes, so "abcdefghij\n" comes as "abcd", "efgh" and then
  // "ij\n".
  EXPECT_EQ(pieces("abcdefghij\nk", 5), (Pieces{"abcd", "efgh", "ij\n", "k"}));
  // A line of exactly limit less one bytes fills a piece without its line feed, so the line feed
  // arrives alone.
  EXPECT_EQ(pieces("abcd\n", 5), (Pieces{"abcd", "\n"}));
  EXPECT_EQ(pieces("abc\n", 5), (Pieces{"abc\n"}));
}

TEST_F(LineReaderTest, PiecesSpanTheReadBuffer) {
  std::string line(70000, 'x');
  line.push_back('\n');
  // With limit 32766 each full piece is 32765 bytes: two of those, then the remaining 4470 x's
  // with the line feed, then "end".
  std::vector<std::string> got = pieces(line + "end", 32766);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::string(32765, 'x'));
  EXPECT_EQ(got[1], std::string(32765, 'x'));
  EXPECT_EQ(got[2], std::string(70000 - 2 * 32765, 'x') + "\n");
  EXPECT_EQ(got[3], "end");
}

TEST_F(LineReaderTest, WhatCannotBeReadFailsToOpen) {
  std::filesystem::create_directory("dir");
  LineReader reader;
  // POSIX opens a directory and fails to read it; Windows does not open it.
  int dir_error = reader.open("dir").code;
  EXPECT_TRUE(dir_error == EISDIR || dir_error == EACCES) << dir_error;
  EXPECT_EQ(reader.open("missing").code, ENOENT);
  // An empty path fails the same way as a missing file, with ENOENT.
  EXPECT_EQ(reader.open("").code, ENOENT);
}

}  // namespace
