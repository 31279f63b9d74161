/*
 * Tests load_archivers, which reads a text file of Archiver…End blocks into an ArchiverTable and
 * keeps, for each block, the template of the keyword it is given. The describe helpers turn each
 * entry into one line, so a whole table can be compared as a vector of strings. The fixture writes
 * compress.cfg in its temporary directory and loads it with "Add". The tests cover block order,
 * malformed lines, the block limit, long lines, the archiver directory prefix, Ident decoding and
 * files that cannot be read.
 */
#include "packer/archivers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using packer::ArchiverEntry;
using packer::ArchiverTable;

// Each byte becomes two upper-case hex digits, high nibble first, so "PK" gives "504B". Iterating
// as unsigned char keeps bytes above 0x7F from indexing the table with a negative value.
std::string hex_of(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// One entry as a line: name [command] offset,signature. A missing command
// shows as "-", to tell it from an empty one "[]".
std::string describe(const ArchiverEntry& entry) {
  std::string text = entry.name + " ";
  text += entry.command ? "[" + *entry.command + "]" : "-";
  text +=
      " " + std::to_string(entry.sig_offset) + "," + hex_of(entry.sig_bytes);
  // Every table comparison also checks that sig_length agrees with the bytes actually kept.
  EXPECT_EQ(entry.sig_length, entry.sig_bytes.size()) << text;
  return text;
}

// Lines keep the table's order, so the comparisons also check the order of the blocks.
std::vector<std::string> describe(const ArchiverTable& table) {
  std::vector<std::string> lines;
  for (const ArchiverEntry& entry : table.entries)
    lines.push_back(describe(entry));
  return lines;
}

class ArchiversTest : public testing_support::TempDirTest {
 protected:
  // Writes `text` as compress.cfg and loads it with the keyword "Add".
  int load(const std::string& text,
           const std::optional<std::string>& archiver_dir = std::nullopt) {
    testing_support::write_file("compress.cfg", text);
    // The tests expect 1 when at least one block closed by End was loaded, and 0 otherwise,
    // including when the file cannot be read.
    return packer::load_archivers(table_, "Add", archiver_dir, "compress.cfg");
  }

  ArchiverTable table_;
};

TEST_F(ArchiversTest, LoadsBlocksInTheirOrder) {
  ASSERT_EQ(load("; archivers of the node\r\n"
                 "Archiver ZIP\r\n"
                 "Ident 0,504b0304\r\n"
                 "Add zip -j -q %a %f\r\n"
                 "Extract unzip -o %a\r\n"
                 "End\r\n"
                 "\r\n"
                 "Archiver ARJ\r\n"
                 "  Ident\t-22 , 60ea\r\n"
                 "\tAdd\t arj a -e %a %f\r\n"
                 "End\r\n"),
            1);
  // The ARJ block shows that blanks and tabs are allowed before a keyword and around the Ident
  // comma.
  EXPECT_EQ(describe(table_),
            (std::vector<std::string>{"ZIP [zip -j -q %a %f] 0,504B0304",
                                      "ARJ [arj a -e %a %f] -22,60EA"}));
  // The second load reuses table_ with the lower-case keyword "extract". ARJ then shows "-", so
  // keywords match in any case, and the table is rebuilt rather than merged with the "Add"
  // templates.
  ASSERT_EQ(
      packer::load_archivers(table_, "extract", std::nullopt, "compress.cfg"),
      1);
  EXPECT_EQ(describe(table_),
            (std::vector<std::string>{"ZIP [unzip -o %a] 0,504B0304",
                                      "ARJ - -22,60EA"}));
}

// Every kind of line that does not fit, and blocks that are incomplete.
TEST_F(ArchiversTest, MalformedFiles) {
  // what labels a failing case, result is the expected return value, and entries are the expected
  // describe lines.
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::vector<std::string> entries;
  } cases[] = {
      {"empty file", "", 0, {}},
      {"comments only", "; Archiver A\n; End\n", 0, {}},
      {"no block closed", "Archiver A\nAdd a\nArchiver B\nAdd b\n", 0, {}},
      {"block open at the end is not counted",
       "Archiver A\nEnd\nArchiver B\nAdd b\n",
       1,
       {"A - 0,"}},
      {"Archiver inside a block drops it",
       "Archiver A\nAdd a\nIdent 3,41\nArchiver B\nEnd\n",
       1,
       {"B - 0,"}},
      {"Archiver without a name drops the block and its End",
       "Archiver A\nAdd a\nArchiver\nEnd\nArchiver B\nEnd\n",
       1,
       {"B - 0,"}},
      {"Archiver with only semicolons opens no block",
       "Archiver ;;\nEnd\nArchiver C\nEnd\n",
       1,
       {"C - 0,"}},
      {"End outside a block", "End\nArchiver A\nEnd\nEnd\n", 1, {"A - 0,"}},
      {"keywords in any case",
       "aRcHiVeR A\nIDENT 1,41\nadd x\nw32 ADD y\neNd\n",
       1,
       {"A [y] 1,41"}},
      {"W32 before End, Ident and Archiver",
       "Archiver A\nW32 End\nW32 Ident 0,41\nW32 Archiver B\nW32\nEnd\n",
       1,
       {"A - 0,"}},
      {"another prefix word",
       "Archiver A\nWin Add x\n;Add y\nEnd\n",
       1,
       {"A - 0,"}},
      {"later template wins",
       "Archiver A\nAdd x\nW32 Add y\nEnd\n",
       1,
       {"A [y] 0,"}},
      {"later template wins over W32",
       "Archiver A\nW32 Add x\nAdd y\nEnd\n",
       1,
       {"A [y] 0,"}},
      {"keyword with nothing after it",
       "Archiver A\nAdd x\nAdd \t \nEnd\n",
       1,
       {"A [] 0,"}},
      {"template keeps trailing blanks and semicolons",
       "Archiver A\nAdd \t zip  %a ; old \t\nEnd\n",
       1,
       {"A [zip  %a ; old \t] 0,"}},
      {"name ends at a semicolon",
       "Archiver \t;ZIP;zip files\nEnd\n",
       1,
       {"ZIP - 0,"}},
      {"keyword glued to its text is another word",
       "Archiver A\nAdd:x\nAddx\nEnd\n",
       1,
       {"A - 0,"}},
      {"lone CR ends the line",
       "Archiver A\rB\nAdd x\rEnd\nEnd\r\n",
       1,
       {"A [x] 0,"}},
      {"Ctrl-Z ends the file",
       "Archiver A\nEnd\n\x1a"
       "Archiver B\nEnd\n",
       1,
       {"A - 0,"}},
  };
  // Every case loads into the same table_, so each expectation also shows that a load leaves
  // nothing from the case before it.
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.text), c.result) << c.what;
    EXPECT_EQ(describe(table_), c.entries) << c.what;
  }
}

// With 41 blocks the table stops at kMaxArchivers, and its last entry is A40. The surplus block is
// therefore dropped from the end, not from the start.
TEST_F(ArchiversTest, ReadsNoMoreThanFortyBlocks) {
  std::string text;
  for (int i = 1; i <= 41; ++i)
    text += "Archiver A" + std::to_string(i) + "\nAdd a\nEnd\n";
  ASSERT_EQ(load(text), 1);
  ASSERT_EQ(table_.entries.size(), packer::kMaxArchivers);
  EXPECT_EQ(table_.entries.front().name, "A1");
  EXPECT_EQ(table_.entries.back().name, "A40");
}

TEST_F(ArchiversTest, LongLinesAreReadInPiecesOf4095) {
  // The rest of a long line is a line of its own: a keyword at the start of
  // a piece counts, and a template is cut at the end of its piece.
  std::string filler(4095, 'x');
  std::string long_template = "zip" + std::string(5000, 'q');
  ASSERT_EQ(load("Archiver A\n" + filler +
                 "Add one\nEnd\n"
                 "Archiver B\nAdd " +
                 long_template + "\nEnd\n"),
            1);
  ASSERT_EQ(table_.entries.size(), 2u);
  EXPECT_EQ(table_.entries[0].command, std::string("one"));
  // "Add " takes 4 of the 4095 characters in the template's piece, so 4091 characters of
  // long_template remain. The rest of the template becomes a piece of its own, which is not a
  // keyword line.
  EXPECT_EQ(table_.entries[1].command, long_template.substr(0, 4095 - 4));
}

// The directory is put in front of the template exactly as given, so "/opt/arc" and "za" make
// "/opt/arcza". A path separator anywhere in the template, even after the program word as in
// "tmp/", leaves the template unprefixed.
TEST_F(ArchiversTest, ArchiverDirectoryGoesBeforeTemplatesWithoutSeparator) {
  struct Case {
    std::optional<std::string> dir;
    std::string line, command;
  } cases[] = {
      {"/opt/arc/", "Add za -a %a %f", "/opt/arc/za -a %a %f"},
      {"/opt/arc", "Add za %a", "/opt/arcza %a"},
      {"/opt/my arc/", "W32 Add za %a", "/opt/my arc/za %a"},
      {"/opt/arc/", "Add /usr/bin/zip %a", "/usr/bin/zip %a"},
      {"/opt/arc/", "Add za -w tmp/ %a", "za -w tmp/ %a"},
      // A backslash separates directories on Windows only.
      {"/opt/arc/", "Add za c:\\tmp %a",
       platform::is_path_separator('\\') ? "za c:\\tmp %a"
                                         : "/opt/arc/za c:\\tmp %a"},
      {std::nullopt, "Add za %a", "za %a"},
      // No program word: nothing to find in the directory.
      {"/opt/arc/", "Add", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load("Archiver A\n" + c.line + "\nEnd\n", c.dir), 1) << c.line;
    EXPECT_EQ(table_.entries[0].command, c.command) << c.line;
  }
}

// An earlier "Ident 9,ff" shows what a later Ident keeps when it lacks parts. The offset reading
// skips leading blanks and commas, takes an optional sign and stops at the first non-digit, so
// "x5" gives 0 and "2-3" gives 2. Hex digits are read in pairs up to the first blank, and an odd
// last digit is dropped: "41424" gives "AB", and "4" gives nothing.
TEST_F(ArchiversTest, IdentDecoding) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Each line follows "Ident 9,ff" in its block.
  struct Case {
    std::string line;
    std::int32_t offset;
    std::string bytes;
  } cases[] = {
      {"Ident -22,504b0506", -22, "PK\x05\x06"},
      {"Ident 0,504B0304", 0, "PK\x03\x04"},
      {"Ident  +3 , 41 42", 3, "A"},
      {"Ident 0,41424", 0, "AB"},
      {"Ident 5,4", 5, ""},
      {"Ident ,,12,41", 12, "A"},
      {"Ident\t,5,41", 5, "A"},
      {"Ident x5,41", 0, "A"},
      {"Ident 2-3,41", 2, "A"},
      // Digits beyond A-F decode by the same arithmetic.
      {"Ident 0,GZzz!!", 0, "\x23\x53\x01"},
      // No comma, or nothing after it: the offset changes, the signature not.
      {"Ident 7", 7, "\xff"},
      {"Ident 7,", 7, "\xff"},
      {"Ident ,,,", 9, "\xff"},
      {"Ident", 9, "\xff"},
      // Offsets beyond 32 bits are clamped.
      {"Ident 2147483647,41", kMax, "A"},
      {"Ident 2147483648,41", kMax, "A"},
      {"Ident -2147483648,41", kMin, "A"},
      {"Ident -99999999999999999999999,41", kMin, "A"},
  };
  // An ASSERT stops the loop before entries[0] is read after a failed load.
  for (const Case& c : cases) {
    ASSERT_EQ(load("Archiver A\nIdent 9,ff\n" + c.line + "\nEnd\n"), 1)
        << c.line;
    const ArchiverEntry& entry = table_.entries[0];
    EXPECT_EQ(entry.sig_offset, c.offset) << c.line;
    EXPECT_EQ(entry.sig_bytes, c.bytes) << c.line;
    EXPECT_EQ(entry.sig_length, c.bytes.size()) << c.line;
  }
}

TEST_F(ArchiversTest, FileThatCannotBeReadFails) {
  // The entry put in beforehand shows that a failed load still empties the table rather than
  // leaving the old entries.
  table_.entries.push_back(ArchiverEntry{"OLD", "old", 0, 1, "A"});
  EXPECT_EQ(packer::load_archivers(table_, "Add", std::nullopt, "missing.cfg"),
            0);
  EXPECT_TRUE(table_.entries.empty());
  // A directory opens but cannot be read.
  std::filesystem::create_directory("dir.cfg");
  // Opening dir.cfg succeeds but reading it fails, and that path must also return 0.
  EXPECT_EQ(packer::load_archivers(table_, "Add", std::nullopt, "dir.cfg"), 0);
}

}  // namespace
