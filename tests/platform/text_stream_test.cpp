#include "platform/text_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

class TextStreamTest : public testing_support::TempDirTest {};

// Reads the whole file with the given limit, one entry per piece.
std::vector<std::string> read_pieces(const std::string& path,
                                     std::size_t limit) {
  platform::TextReader reader;
  EXPECT_TRUE(reader.open(path).ok());
  std::vector<std::string> pieces;
  std::string line;
  platform::ReadStatus status;
  while ((status = reader.read_line(line, limit)) == platform::ReadStatus::Line)
    pieces.push_back(line);
  EXPECT_EQ(status, platform::ReadStatus::End);
  return pieces;
}

TEST_F(TextStreamTest, WriterTurnsEachLfIntoCrLf) {
  platform::TextWriter out;
  ASSERT_TRUE(out.open_write("w.txt").ok());
  out.write("one\ntwo\n\nthree");
  out.write("\r\n");
  ASSERT_TRUE(out.close().ok());
  EXPECT_EQ(read_file("w.txt"), "one\r\ntwo\r\n\r\nthree\r\r\n");
}

TEST_F(TextStreamTest, AppendKeepsContentAndCreatesMissingFile) {
  write_file("a.txt", "old\r\n");
  platform::TextWriter out;
  ASSERT_TRUE(out.open_append("a.txt").ok());
  out.write("new\n");
  ASSERT_TRUE(out.close().ok());
  ASSERT_TRUE(out.open_append("b.txt").ok());
  out.write("x\n");
  ASSERT_TRUE(out.close().ok());
  EXPECT_EQ(read_file("a.txt"), "old\r\nnew\r\n");
  EXPECT_EQ(read_file("b.txt"), "x\r\n");
}

TEST_F(TextStreamTest, WriterOpenFailsInMissingDirectory) {
  platform::TextWriter out;
  EXPECT_EQ(out.open_append("no/such/dir/file").code, ENOENT);
  EXPECT_FALSE(out.is_open());
}

TEST_F(TextStreamTest, ReaderLineEnds) {
  struct Case {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"a\nb", {"a\n", "b"}},
      {"a\rb\r\n", {"a\rb\n"}},  // a lone CR stays in the line
      {"a\r", {"a\r"}},          // also at the end of the file
      {"a\r\r\nb", {"a\r\n", "b"}},
      {"a\nb\x1a"
       "c\nd\n",
       {"a\n", "b"}},  // Ctrl-Z ends the file
      {"\x1a"
       "a\n",
       {}},
      {"", {}},
      {"\n\n", {"\n", "\n"}},
  };
  for (const Case& c : cases) {
    write_file("r.txt", c.bytes);
    EXPECT_EQ(read_pieces("r.txt", 4096), c.lines) << "input: " << c.bytes;
  }
}

TEST_F(TextStreamTest, LongLinesArriveInPiecesOfLimitMinusOne) {
  std::string line(4095 * 2 + 10, 'x');
  write_file("long.txt", line + "\r\nend\r\n");
  std::vector<std::string> pieces = read_pieces("long.txt", 4096);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], std::string(4095, 'x'));
  EXPECT_EQ(pieces[1], std::string(4095, 'x'));
  EXPECT_EQ(pieces[2], std::string(10, 'x') + "\n");
  EXPECT_EQ(pieces[3], "end\n");

  // A line end that would be the 4096th character comes as its own piece.
  write_file("edge.txt", std::string(4095, 'y') + "\r\n");
  pieces = read_pieces("edge.txt", 4096);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1], "\n");
}

TEST_F(TextStreamTest, CrLfAcrossTheReadBufferIsOneLineEnd) {
  // The reader takes a file in blocks of this many bytes.
  constexpr std::size_t kBlock = 65536;
  struct Case {
    const char* what;
    std::size_t cr_at;  // the LF follows the CR
  } cases[] = {
      {"CR last in the first block, LF first in the second", kBlock - 1},
      {"CR LF last in the first block", kBlock - 2},
      {"CR LF first in the second block", kBlock},
  };
  for (const Case& c : cases) {
    write_file("split.txt", std::string(c.cr_at, 'z') + "\r\nrest");
    std::vector<std::string> pieces = read_pieces("split.txt", 1 << 20);
    ASSERT_EQ(pieces.size(), 2u) << c.what;
    EXPECT_EQ(pieces[0], std::string(c.cr_at, 'z') + "\n") << c.what;
    EXPECT_EQ(pieces[1], "rest") << c.what;
  }
}

// A directory never reads as an empty text: it either does not open (on
// Windows) or fails at the first read (on POSIX).
TEST_F(TextStreamTest, NoTextFromAMissingFileOrADirectory) {
  std::filesystem::create_directory("dir");
  platform::TextReader reader;
  EXPECT_EQ(reader.open("missing").code, ENOENT);
  std::string line;
  if (reader.open("dir").ok())
    EXPECT_EQ(reader.read_line(line, 4096), platform::ReadStatus::Error);
  else
    EXPECT_FALSE(reader.is_open());
}

}  // namespace
