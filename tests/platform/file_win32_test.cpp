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
  EXPECT_EQ(platform::file_create_exclusive("node.bsy").code, EEXIST);
  EXPECT_EQ(platform::file_rename_noreplace("NODE.XQW", "node.bsy").code,
            EEXIST);
  EXPECT_TRUE(exists("NODE.XQW"));
  EXPECT_EQ(read_file("NODE.BSY"), "flag");
  platform::FileStatus status = platform::file_status("node.BSY");
  EXPECT_EQ(status.kind, platform::FileKind::Regular);
  EXPECT_EQ(status.size, 4u);
}

TEST_F(FileWin32Test, BackslashPaths) {
  std::filesystem::create_directories("out/sub");
  platform::File file;
  ASSERT_TRUE(file.open("out\\sub\\n.DLO", platform::OpenMode::Append).ok());
  ASSERT_TRUE(file.write("#b\r\n", 4).ok());
  ASSERT_TRUE(file.close().ok());
  EXPECT_EQ(read_file("out/sub/n.DLO"), "#b\r\n");
  EXPECT_TRUE(
      platform::file_rename_noreplace("out\\sub\\n.DLO", "out/n.DLO").ok());
  EXPECT_TRUE(platform::same_file("out\\n.DLO", "out/n.DLO"));
  EXPECT_TRUE(platform::file_delete("out\\n.DLO").ok());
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
    ASSERT_TRUE(ours.open("n.DLO", mode).ok());
    ASSERT_TRUE(theirs.open("n.DLO", platform::OpenMode::Append).ok());
    ASSERT_TRUE(ours.write("#a\r\n", 4).ok());
    ASSERT_TRUE(theirs.write("^b\r\n", 4).ok());
    ASSERT_TRUE(ours.write("#c\r\n", 4).ok());
    EXPECT_TRUE(ours.close().ok());
    EXPECT_TRUE(theirs.close().ok());
    EXPECT_EQ(read_file("n.DLO"), "#a\r\n^b\r\n#c\r\n")
        << (mode == platform::OpenMode::Append ? "Append" : "ReadAppendNoWait");
  }
}

// The flow file is read, cut and appended to through one handle.
TEST_F(FileWin32Test, ReadAtAndTruncateKeepTheReadingPosition) {
  write_file("n.DLO", "#a\r\n\x1a");
  platform::File file;
  ASSERT_TRUE(file.open("n.DLO", platform::OpenMode::ReadAppendNoWait).ok());
  char last = 0;
  std::size_t done = 0;
  ASSERT_TRUE(file.read_at(4, &last, 1, done).ok());
  EXPECT_EQ(last, '\x1a');
  ASSERT_TRUE(file.truncate(4).ok());
  char data[16];
  ASSERT_TRUE(file.read(data, 2, done).ok());
  EXPECT_EQ(std::string(data, done), "#a");
  ASSERT_TRUE(file.read_at(0, data, 1, done).ok());
  ASSERT_TRUE(file.read(data, sizeof data, done).ok());
  EXPECT_EQ(std::string(data, done), "\r\n");
  ASSERT_TRUE(file.write("^b\r\n", 4).ok());
  ASSERT_TRUE(file.close().ok());
  EXPECT_EQ(read_file("n.DLO"), "#a\r\n^b\r\n");
}

// A flow file that is a directory or a device cannot be listed in.
TEST_F(FileWin32Test, KindOfAnOpenFile) {
  write_file("n.DLO", "");
  std::filesystem::create_directory("d.DLO");
  platform::File file;
  platform::FileKind kind = platform::FileKind::Missing;
  ASSERT_TRUE(file.open("n.DLO", platform::OpenMode::ReadAppendNoWait).ok());
  ASSERT_TRUE(file.kind(kind).ok());
  EXPECT_EQ(kind, platform::FileKind::Regular);
  ASSERT_TRUE(file.open("NUL", platform::OpenMode::ReadAppendNoWait).ok());
  ASSERT_TRUE(file.kind(kind).ok());
  EXPECT_EQ(kind, platform::FileKind::Other);
  file.close();
  EXPECT_EQ(file.open("d.DLO", platform::OpenMode::ReadAppendNoWait).code,
            EACCES);
  EXPECT_FALSE(file.is_open());
}

// Our open files never stand in another program's way: the tosser may
// append to, rename or delete a file while we read it.
TEST_F(FileWin32Test, OpenFilesShareEverything) {
  write_file("hobrun.bat", "line\r\n");
  platform::File reading;
  ASSERT_TRUE(reading.open("hobrun.bat", platform::OpenMode::Read).ok());
  platform::TextWriter log;
  ASSERT_TRUE(log.open_append("hobrun.bat").ok());
  log.write("more\n");
  EXPECT_TRUE(log.close().ok());
  EXPECT_TRUE(
      platform::file_rename_noreplace("hobrun.bat", "hobrun.bat.taken").ok());
  EXPECT_TRUE(platform::file_delete("hobrun.bat.taken").ok());
  char data[32];
  std::size_t done = 0;
  ASSERT_TRUE(reading.read(data, sizeof data, done).ok());
  EXPECT_EQ(std::string(data, done), "line\r\nmore\r\n");
}

// A file that another taker is renaming, or that another program holds
// without letting others delete it, cannot be renamed at that moment: the
// rename lost a race, and a later one may succeed.
TEST_F(FileWin32Test, RenamingAHeldFileLosesTheRace) {
  write_file("n.XQW", "");
  HANDLE held =
      ::CreateFileA("n.XQW", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::file_rename_noreplace("n.XQW", "n.BSY").outcome,
            platform::Outcome::LostRace);
  EXPECT_FALSE(exists("n.BSY"));
  ::CloseHandle(held);
  EXPECT_TRUE(platform::file_rename_noreplace("n.XQW", "n.BSY").ok());
}

// Windows errors reach the callers as the outcomes they branch on, with
// the error numbers of their messages.
TEST_F(FileWin32Test, NativeErrorsBecomeTheLayersResults) {
  write_file("f", "");
  std::filesystem::create_directory("d");
  struct Case {
    const char* call;
    platform::Status status;
    platform::Outcome outcome;
    int code;
  } cases[] = {
      {"status of nodir\\f", platform::file_status("nodir\\f").error,
       platform::Outcome::NotFound, ENOENT},
      {"delete missing", platform::file_delete("missing"),
       platform::Outcome::NotFound, ENOENT},
      {"delete d", platform::file_delete("d"), platform::Outcome::Other,
       EACCES},
      {"create nodir\\f", platform::file_create_exclusive("nodir\\f"),
       platform::Outcome::NotFound, ENOENT},
      {"rename f to d", platform::file_rename_noreplace("f", "d"),
       platform::Outcome::Exists, EEXIST},
      {"copy f to d", platform::file_copy_new("f", "d"),
       platform::Outcome::Exists, EEXIST},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.outcome, c.outcome) << c.call;
    EXPECT_EQ(c.status.code, c.code) << c.call;
  }
  EXPECT_EQ(platform::error_text(platform::file_delete("missing")),
            "No such file or directory");
}

}  // namespace
