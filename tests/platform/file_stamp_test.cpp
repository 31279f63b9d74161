/*
 * Checks read_file_stamp, which reads a small regular file whole along with its age, and
 * same_stamp, which tells whether two reads saw one unchanged file. The first test runs file sizes
 * against a read limit and covers missing files and directories; the second changes content, time
 * or the file itself between two reads and expects the stamps to differ, while a rename keeps them
 * equal.
 */
#include "platform/file_stamp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::FileStamp;
using testing_support::write_file;

class FileStampTest : public testing_support::TempDirTest {};

TEST_F(FileStampTest, ReadsASmallRegularFileWhole) {
  struct Case {
    const char* name;
    std::size_t size;  // bytes written, or none for a directory
    std::size_t limit;
    int error;
  } cases[] = {
      {"empty", 0, 69, 0},
      {"one line", 32, 69, 0},
      {"as long as the limit", 69, 69, 0},
      {"longer than the limit", 70, 69, EFBIG},
      {"long", 100000, 69, EFBIG},
  };
  // A size equal to the limit still reads; one byte more gives EFBIG, so the limit is inclusive.
  for (const Case& c : cases) {
    std::string bytes(c.size, 'x');
    write_file("flag", bytes);
    FileStamp stamp;
    // Preset content shows that a successful read replaces what the stamp held; after a failure
    // the content is not checked.
    stamp.content = "earlier";
    EXPECT_EQ(platform::read_file_stamp("flag", c.limit, stamp).code, c.error)
        << c.name;
    if (c.error == 0) {
      EXPECT_EQ(stamp.content, bytes) << c.name;
    }
  }
  FileStamp stamp;
  EXPECT_EQ(platform::read_file_stamp("missing", 69, stamp).code, ENOENT);
  fs::create_directory("dir");
  // A directory is not read as a stamp and gives EINVAL rather than ENOENT.
  EXPECT_EQ(platform::read_file_stamp("dir", 69, stamp).code, EINVAL);
}

// Two reads are of one file only while nothing changed it or put another
// file in its place.
TEST_F(FileStampTest, TellsAnotherFileInThePlaceApart) {
  // Dating the file ten minutes back puts its age at 600 seconds or more and well under an hour,
  // even on a slow run.
  auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  write_file("flag", "4711\n");
  fs::last_write_time("flag", old_time);
  FileStamp first;
  ASSERT_TRUE(platform::read_file_stamp("flag", 69, first).ok());
  EXPECT_GE(first.age_seconds, 600);
  EXPECT_LT(first.age_seconds, 3600);

  FileStamp again;
  ASSERT_TRUE(platform::read_file_stamp("flag", 69, again).ok());
  EXPECT_TRUE(platform::same_stamp(first, again));

  // Renamed, it is still the same file.
  ASSERT_TRUE(platform::file_rename_noreplace("flag", "moved").ok());
  FileStamp moved;
  ASSERT_TRUE(platform::read_file_stamp("moved", 69, moved).ok());
  // A rename keeps the file itself, so its stamp still compares equal to the first one.
  EXPECT_TRUE(platform::same_stamp(first, moved));

  struct Case {
    const char* name;
    void (*change)(fs::file_time_type old_time);
  } cases[] = {
      {"another content",
       [](fs::file_time_type when) {
         write_file("moved", "4712\n");
         fs::last_write_time("moved", when);
       }},
      {"another time",
       [](fs::file_time_type when) {
         // A shift of one second in the time alone must be enough to make the stamps differ.
         fs::last_write_time("moved", when + std::chrono::seconds(1));
       }},
      {"another file, the same content and time",
       [](fs::file_time_type when) {
         write_file("new", "4711\n");
         fs::last_write_time("new", when);
         fs::remove("moved");
         // The file put in place by the rename has the same bytes and time, so only something that
         // tells files apart can separate the two stamps.
         fs::rename("new", "moved");
       }},
  };
  for (const Case& c : cases) {
    // Every case starts from the same content and old time, so only its own change can make the
    // stamps differ.
    write_file("moved", "4711\n");
    fs::last_write_time("moved", old_time);
    FileStamp before;
    ASSERT_TRUE(platform::read_file_stamp("moved", 69, before).ok()) << c.name;
    c.change(old_time);
    FileStamp after;
    ASSERT_TRUE(platform::read_file_stamp("moved", 69, after).ok()) << c.name;
    EXPECT_FALSE(platform::same_stamp(before, after)) << c.name;
  }
}

}  // namespace
