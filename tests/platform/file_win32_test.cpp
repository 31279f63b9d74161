#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "platform/text_stream.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

class FileWin32Test : public testing_support::TempDirTest {};

TEST_F(FileWin32Test, SeparatorsOfThePaths) {
  EXPECT_EQ(platform::kPathSeparator, '\\');
  EXPECT_TRUE(platform::is_path_separator('/'));
  EXPECT_TRUE(platform::is_path_separator('\\'));
  EXPECT_FALSE(platform::is_path_separator(':'));
  EXPECT_EQ(platform::find_last_separator("a/b\\c"), 3u);
  EXPECT_EQ(platform::find_last_separator("a\\b/c"), 3u);
  EXPECT_EQ(platform::find_last_separator("c:abc"), std::string::npos);
  EXPECT_EQ(platform::kMaxPathLength, 260u);
}

// Names that differ in letter case only are one file: creating, renaming
// onto and finding them all meet the file that is there.
TEST_F(FileWin32Test, LetterCaseSpellingsAreOneFile) {
  write_file("NODE.BSY", "flag");
  write_file("NODE.XQW", "");
  EXPECT_TRUE(platform::file_exists("node.bsy"));
  EXPECT_TRUE(platform::same_file("NODE.BSY", "node.bsy"));
  EXPECT_TRUE(platform::same_file("NODE.BSY", "Node.Bsy"));
  EXPECT_EQ(platform::file_create_exclusive("node.bsy"), EEXIST);
  EXPECT_EQ(platform::file_rename_noreplace("NODE.XQW", "node.bsy"), EEXIST);
  EXPECT_TRUE(exists("NODE.XQW"));
  EXPECT_EQ(read_file("NODE.BSY"), "flag");
  platform::FileStatus status = platform::file_status("node.BSY");
  EXPECT_EQ(status.kind, platform::FileKind::Regular);
  EXPECT_EQ(status.size, 4u);
}

TEST_F(FileWin32Test, BackslashPaths) {
  std::filesystem::create_directories("out/sub");
  platform::File file;
  ASSERT_EQ(file.open("out\\sub\\n.DLO", platform::OpenMode::Append), 0);
  ASSERT_EQ(file.write("#b\r\n", 4), 0);
  ASSERT_EQ(file.close(), 0);
  EXPECT_EQ(read_file("out/sub/n.DLO"), "#b\r\n");
  EXPECT_EQ(platform::file_rename_noreplace("out\\sub\\n.DLO", "out/n.DLO"), 0);
  EXPECT_TRUE(platform::same_file("out\\n.DLO", "out/n.DLO"));
  EXPECT_EQ(platform::file_delete("out\\n.DLO"), 0);
  EXPECT_FALSE(exists("out/n.DLO"));
}

// Two writers that append to one file, as the packer and the tosser do:
// every write lands at the end as it is at that moment, nothing is
// overwritten.
TEST_F(FileWin32Test, AppendsNeverOverwriteAnotherWritersLines) {
  for (platform::OpenMode mode :
       {platform::OpenMode::Append, platform::OpenMode::ReadAppendNoWait}) {
    write_file("n.DLO", "");
    platform::File ours, theirs;
    ASSERT_EQ(ours.open("n.DLO", mode), 0);
    ASSERT_EQ(theirs.open("n.DLO", platform::OpenMode::Append), 0);
    ASSERT_EQ(ours.write("#a\r\n", 4), 0);
    ASSERT_EQ(theirs.write("^b\r\n", 4), 0);
    ASSERT_EQ(ours.write("#c\r\n", 4), 0);
    EXPECT_EQ(ours.close(), 0);
    EXPECT_EQ(theirs.close(), 0);
    EXPECT_EQ(read_file("n.DLO"), "#a\r\n^b\r\n#c\r\n")
        << (mode == platform::OpenMode::Append ? "Append" : "ReadAppendNoWait");
  }
}

// The flow file is read, cut and appended to through one handle.
TEST_F(FileWin32Test, ReadAtAndTruncateKeepTheReadingPosition) {
  write_file("n.DLO", "#a\r\n\x1a");
  platform::File file;
  ASSERT_EQ(file.open("n.DLO", platform::OpenMode::ReadAppendNoWait), 0);
  char last = 0;
  std::size_t done = 0;
  ASSERT_EQ(file.read_at(4, &last, 1, done), 0);
  EXPECT_EQ(last, '\x1a');
  ASSERT_EQ(file.truncate(4), 0);
  char data[16];
  ASSERT_EQ(file.read(data, 2, done), 0);
  EXPECT_EQ(std::string(data, done), "#a");
  ASSERT_EQ(file.read_at(0, data, 1, done), 0);
  ASSERT_EQ(file.read(data, sizeof data, done), 0);
  EXPECT_EQ(std::string(data, done), "\r\n");
  ASSERT_EQ(file.write("^b\r\n", 4), 0);
  ASSERT_EQ(file.close(), 0);
  EXPECT_EQ(read_file("n.DLO"), "#a\r\n^b\r\n");
}

// A flow file that is a directory or a device cannot be listed in.
TEST_F(FileWin32Test, KindOfAnOpenFile) {
  write_file("n.DLO", "");
  std::filesystem::create_directory("d.DLO");
  platform::File file;
  platform::FileKind kind = platform::FileKind::Missing;
  ASSERT_EQ(file.open("n.DLO", platform::OpenMode::ReadAppendNoWait), 0);
  ASSERT_EQ(file.kind(kind), 0);
  EXPECT_EQ(kind, platform::FileKind::Regular);
  ASSERT_EQ(file.open("NUL", platform::OpenMode::ReadAppendNoWait), 0);
  ASSERT_EQ(file.kind(kind), 0);
  EXPECT_EQ(kind, platform::FileKind::Other);
  file.close();
  EXPECT_EQ(file.open("d.DLO", platform::OpenMode::ReadAppendNoWait), EACCES);
  EXPECT_FALSE(file.is_open());
}

// Our open files never stand in another program's way: the tosser may
// append to, rename or delete a file while we read it.
TEST_F(FileWin32Test, OpenFilesShareEverything) {
  write_file("hobrun.bat", "line\r\n");
  platform::File reading;
  ASSERT_EQ(reading.open("hobrun.bat", platform::OpenMode::Read), 0);
  platform::TextWriter log;
  ASSERT_EQ(log.open_append("hobrun.bat"), 0);
  log.write("more\n");
  EXPECT_EQ(log.close(), 0);
  EXPECT_EQ(platform::file_rename_noreplace("hobrun.bat", "hobrun.bat.taken"),
            0);
  EXPECT_EQ(platform::file_delete("hobrun.bat.taken"), 0);
  char data[32];
  std::size_t done = 0;
  ASSERT_EQ(reading.read(data, sizeof data, done), 0);
  EXPECT_EQ(std::string(data, done), "line\r\nmore\r\n");
}

// Windows errors reach the callers as the error numbers they test for.
TEST_F(FileWin32Test, NativeErrorsBecomeErrorNumbers) {
  write_file("f", "");
  std::filesystem::create_directory("d");
  EXPECT_EQ(platform::file_status("nodir\\f").error, ENOENT);
  EXPECT_EQ(platform::file_delete("missing"), ENOENT);
  EXPECT_EQ(platform::file_delete("d"), EACCES);
  EXPECT_EQ(platform::file_create_exclusive("nodir\\f"), ENOENT);
  EXPECT_EQ(platform::file_rename_noreplace("f", "d"), EEXIST);
  EXPECT_EQ(platform::file_copy_new("f", "d"), EEXIST);
  EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory");
}

}  // namespace
