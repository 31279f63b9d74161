/*
 * Checks which Add command packer::select_archiver picks for a bundle and how it turns that
 * command into a word vector, using small hand-built ArchiverTable rows in a temporary directory.
 * A missing or empty bundle, or a directory, is matched by archiver name. A bundle with bytes is
 * matched by signature alone, with negative offsets counted back from its end. The entry helper
 * builds the rows and chosen reduces a selection to its program word. The last test loads a config
 * through load_archivers to show how an archiver directory joins the program word.
 */
#include "packer/select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "packer/archivers.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using packer::ArchiverEntry;
using packer::ArchiverTable;
using packer::select_archiver;
using testing_support::write_file;
using Vector = std::optional<std::vector<std::string>>;

// The signature length is taken from bytes, so an empty bytes string makes a zero-length
// signature; the NOSIG row below shows such an entry is not chosen even by name.
ArchiverEntry entry(const std::string& name, std::optional<std::string> command,
                    std::int32_t offset = 0, const std::string& bytes = "PK") {
  ArchiverEntry result;
  result.name = name;
  result.command = std::move(command);
  result.sig_offset = offset;
  result.sig_length = static_cast<std::uint32_t>(bytes.size());
  result.sig_bytes = bytes;
  return result;
}

// The program word of the vector chosen for `bundle`, or "none".
std::string chosen(const ArchiverTable& table, const std::string& bundle,
                   const std::string& name) {
  Vector vector = select_archiver(table, bundle, name, "in/p.PKT");
  return vector ? vector->front() : "none";
}

class SelectTest : public testing_support::TempDirTest {};

TEST_F(SelectTest, AbsentOrEmptyBundleIsChosenByName) {
  ArchiverTable table{{entry("ZIP", "zip -j %a %f", 0, "PK"),
                       entry("ARJ", "arj a %a %f", 0, "\x60\xea")}};
  // The template words are split at blanks and %a becomes the bundle path and %f the packet path,
  // giving the four-word vector.
  EXPECT_EQ(select_archiver(table, "out/n.MO0", "arj", "in/p.PKT"),
            (std::vector<std::string>{"arj", "a", "out/n.MO0", "in/p.PKT"}));
  write_file("empty.MO0", "");
  EXPECT_EQ(chosen(table, "empty.MO0", "Zip"), "zip");
  // A directory is no bundle: opening it tells nothing.
  std::filesystem::create_directory("dir.MO0");
  EXPECT_EQ(chosen(table, "dir.MO0", "ARJ"), "arj");
}

// A name matches only as a whole word, ignoring case, so "ZI" and "ZIP " with its trailing blank
// match nothing. An entry without a signature or without a command gives "none" even when its name
// matches.
TEST_F(SelectTest, NamesCompareWholeAndWithoutCase) {
  ArchiverTable table{{entry("ZIP2", "zip2"), entry("Zip", "zip"),
                       entry("NOSIG", "nosig", 0, ""),
                       entry("NOCMD", std::nullopt)}};
  struct Case {
    const char* name;
    const char* program;
  } cases[] = {
      {"zip", "zip"}, {"ZIP", "zip"},   {"ZIP2", "zip2"},  {"ZI", "none"},
      {"", "none"},   {"ZIP ", "none"}, {"nosig", "none"}, {"NOCMD", "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chosen(table, "missing.MO0", c.name), c.program) << c.name;
}

// The third entry has no command and is passed over, so the last entry that has one, "second", is
// picked both for a bundle starting with PK and for a missing bundle.
TEST_F(SelectTest, LaterEntryWins) {
  ArchiverTable table{{entry("ZIP", "first", 0, "PK"),
                       entry("ZIP", "second", 0, "PK"),
                       entry("ZIP", std::nullopt, 0, "PK")}};
  write_file("b.MO0", "PK\x03\x04rest");
  EXPECT_EQ(chosen(table, "b.MO0", "ZIP"), "second");
  EXPECT_EQ(chosen(table, "missing.MO0", "ZIP"), "second");
}

// Once the bundle holds bytes, the requested name ZIP plays no part. The 7Z row's "z" at offset 1
// matches the second byte of "7z…".
TEST_F(SelectTest, BundleWithContentIsChosenBySignatureOnly) {
  ArchiverTable table{{entry("ZIP", "zip", 0, "PK"),
                       entry("ARJ", "arj", 0, "\x60\xea"),
                       entry("7Z", "7z", 1, "z")}};
  write_file("arj.MO0", std::string("\x60\xea", 2) + "data");
  EXPECT_EQ(chosen(table, "arj.MO0", "ZIP"), "arj");
  write_file("7z.MO0", "7z\xbc\xaf");
  EXPECT_EQ(chosen(table, "7z.MO0", "ZIP"), "7z");
  // No fallback to the name: an unknown bundle is not handed to the
  // archiver that the request names.
  write_file("other.MO0", "Rar!");
  EXPECT_EQ(chosen(table, "other.MO0", "ZIP"), "none");
  // "P" is one byte, shorter than the two-byte "PK" signature, so nothing matches.
  write_file("short.MO0", "P");
  EXPECT_EQ(chosen(table, "short.MO0", "ZIP"), "none");
}

// On the 30-byte bundle, offset -22 lands at 30 - 22 = 8, where "SIG" lies. At 27, "END" ends
// exactly at 30, but at 28 it would overrun. At -2 only two bytes remain for three. The 10-byte
// small.MO0 puts -22 before its start. The int32 extremes give no match.
TEST_F(SelectTest, SignatureOffsets) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The 30-byte bundle holds "SIG" at 8 and "END" at its end.
  std::string bundle =
      std::string(8, '.') + "SIG" + std::string(16, '.') + "END";
  ASSERT_EQ(bundle.size(), 30u);
  write_file("b.MO0", bundle);
  write_file("small.MO0", "SIG.......");
  struct Case {
    const char* file;
    std::int32_t offset;
    const char* signature;
    bool found;
  } cases[] = {
      {"b.MO0", 8, "SIG", true},        {"b.MO0", -22, "SIG", true},
      {"b.MO0", -3, "END", true},       {"b.MO0", -1, "D", true},
      {"b.MO0", 27, "END", true},       {"b.MO0", 28, "END", false},
      {"b.MO0", -2, "END", false},      {"b.MO0", 30, "E", false},
      {"b.MO0", -31, "SIG", false},     {"b.MO0", -30, ".", true},
      {"small.MO0", -22, "SIG", false}, {"small.MO0", 0, "SIG", true},
      {"b.MO0", kMin, "S", false},      {"b.MO0", kMax, "S", false},
      {"b.MO0", 9, "SIG", false},
  };
  for (const Case& c : cases) {
    ArchiverTable table{{entry("X", "x", c.offset, c.signature)}};
    EXPECT_EQ(chosen(table, c.file, "X"), c.found ? "x" : "none")
        << c.file << " at " << c.offset << ": " << c.signature;
  }
}

// The first word is the program and is never substituted, as "%a %a %f" shows. Later words
// beginning with %a or %f are replaced whole, so "%abc" becomes the bundle. Upper-case %A or %F, a
// lone %, or a placeholder after other characters stays as written. Runs of blanks and tabs
// separate words, and leading or trailing ones add none.
TEST_F(SelectTest, Placeholders) {
  struct Case {
    const char* command;
    std::vector<std::string> items;
  } cases[] = {
      {"za -a %a %f", {"za", "-a", "b.MO0", "in/p.PKT"}},
      {"%a %a %f", {"%a", "b.MO0", "in/p.PKT"}},
      {"za %abc %fx x%a % %A %F -%f",
       {"za", "b.MO0", "in/p.PKT", "x%a", "%", "%A", "%F", "-%f"}},
      {"za %f %f %a %a", {"za", "in/p.PKT", "in/p.PKT", "b.MO0", "b.MO0"}},
      {" \t za\t\t%f  %a \t ", {"za", "in/p.PKT", "b.MO0"}},
  };
  for (const Case& c : cases) {
    ArchiverTable table{{entry("A", c.command)}};
    EXPECT_EQ(select_archiver(table, "b.MO0", "a", "in/p.PKT"), c.items)
        << c.command;
  }
}

// Limits on the template: 20 words give a vector and 21 give none. "za " plus 4093 characters is
// exactly 4096 characters and still splits into two words, while one more character gives none.
// Empty or blank-only commands give none.
TEST_F(SelectTest, TemplatesThatGiveNoVector) {
  std::string twenty = "za";
  for (int i = 2; i <= 20; ++i) twenty += " w" + std::to_string(i);
  std::string longest = "za " + std::string(4093, 'x');
  struct Case {
    const char* what;
    std::string command;
    std::size_t items;  // 0: none
  } cases[] = {
      {"20 words", twenty, 20},
      {"21 words", twenty + " %a", 0},
      {"empty", "", 0},
      {"blanks only", " \t ", 0},
      {"4096 characters", longest, 2},
      {"4097 characters", longest + "x", 0},
  };
  for (const Case& c : cases) {
    ArchiverTable table{{entry("A", c.command)}};
    Vector vector = select_archiver(table, "b.MO0", "A", "in/p.PKT");
    EXPECT_EQ(vector ? vector->size() : 0u, c.items) << c.what;
  }
}

// The directory is put before the program word and then split at blanks, so "/opt/my arc/" splits
// the program into "/opt/my" and "arc/za".
TEST_F(SelectTest, ArchiverDirectoryWithBlankSplitsTheProgram) {
  write_file("compress.cfg", "Archiver A\nIdent 0,50\nAdd za %a\nEnd\n");
  ArchiverTable table;
  ASSERT_EQ(packer::load_archivers(table, "Add", std::string("/opt/my arc/"),
                                   "compress.cfg"),
            1);
  EXPECT_EQ(select_archiver(table, "b.MO0", "A", "p.PKT"),
            (std::vector<std::string>{"/opt/my", "arc/za", "b.MO0"}));
}

}  // namespace
