/*
 * Checks the portable file layer inside the fixture's temporary directory, where relative names
 * resolve. Most tests pair a call with what must stay unchanged when it fails: a no-replace rename
 * or a copy never overwrites, a move never enters a directory, a durable creation never leaves
 * another file behind. The last test starts separate racer processes and counts the winner of each
 * round from the files they write.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

class FileTest : public testing_support::TempDirTest {};

TEST_F(FileTest, StatusExistsAndDelete) {
  write_file("f", "12345");
  std::filesystem::create_directory("d");
  EXPECT_EQ(platform::file_status("f").kind, platform::FileKind::Regular);
  EXPECT_EQ(platform::file_status("f").size, 5u);
  EXPECT_EQ(platform::file_status("d").kind, platform::FileKind::Directory);
  platform::FileStatus missing = platform::file_status("nothing");
  EXPECT_EQ(missing.kind, platform::FileKind::Missing);
  // A missing file reports the kind Missing and carries ENOENT in its error.
  EXPECT_EQ(missing.error.code, ENOENT);
  EXPECT_TRUE(platform::file_exists("d"));
  EXPECT_TRUE(platform::file_delete("f").ok());
  EXPECT_FALSE(platform::file_exists("f"));
  // Deleting a second time fails with ENOENT instead of succeeding quietly.
  EXPECT_EQ(platform::file_delete("f").code, ENOENT);
}

TEST_F(FileTest, SameFileBySpelling) {
  write_file("a", "");
  write_file("b", "");
  std::filesystem::create_directory("d");
  const std::string absolute = dir() + platform::kPathSeparator + "a";
  EXPECT_TRUE(platform::same_file("a", "./a"));
  EXPECT_TRUE(platform::same_file("a", absolute));
  // The path d/../d resolves back to d and counts as the same directory.
  EXPECT_TRUE(platform::same_file("d", "d/../d"));
  EXPECT_FALSE(platform::same_file("a", "b"));
  EXPECT_FALSE(platform::same_file("a", "missing"));
  // Two missing names are not the same file: sameness needs both to exist.
  EXPECT_FALSE(platform::same_file("missing", "missing"));
}

TEST_F(FileTest, RenameOntoAnExistingFileFailsAndChangesNothing) {
  write_file("from", "source");
  write_file("to", "target");
  EXPECT_EQ(platform::file_rename_noreplace("from", "to").code, EEXIST);
  // After EEXIST both files still hold their own bytes.
  EXPECT_EQ(read_file("from"), "source");
  EXPECT_EQ(read_file("to"), "target");

  EXPECT_TRUE(platform::file_rename_noreplace("from", "new").ok());
  EXPECT_FALSE(exists("from"));
  EXPECT_EQ(read_file("new"), "source");
  // Once renamed away, the source is missing, so a further rename gives ENOENT.
  EXPECT_EQ(platform::file_rename_noreplace("from", "other").code, ENOENT);
}

TEST_F(FileTest, MoveReplacesAFileButNeverEntersADirectory) {
  write_file("a", "first");
  write_file("b", "older");
  // Unlike the no-replace rename, a move overwrites an existing target.
  EXPECT_TRUE(platform::file_move("a", "b").ok());
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(read_file("b"), "first");

  EXPECT_TRUE(platform::file_move("b", "c").ok());
  EXPECT_EQ(read_file("c"), "first");
  EXPECT_EQ(platform::file_move("b", "d").code, ENOENT);
  EXPECT_FALSE(exists("d"));

  std::filesystem::create_directory("dir");
  // A directory target is refused: the source keeps its bytes and nothing lands inside the
  // directory.
  EXPECT_FALSE(platform::file_move("c", "dir").ok());
  EXPECT_EQ(read_file("c"), "first");
  EXPECT_TRUE(std::filesystem::is_empty("dir"));
}

TEST_F(FileTest, CopyNewNeverReplaces) {
  // A large file with a distinct tail, so a copy cut short would not compare equal.
  write_file("bundle", std::string(200000, 'z') + "end");
  write_file("taken", "other");
  EXPECT_TRUE(platform::file_copy_new("bundle", "snapshot").ok());
  EXPECT_EQ(read_file("snapshot"), read_file("bundle"));
  EXPECT_EQ(platform::file_copy_new("bundle", "taken").code, EEXIST);
  EXPECT_EQ(read_file("taken"), "other");
  // A missing source gives ENOENT and creates nothing at the target.
  EXPECT_EQ(platform::file_copy_new("missing", "new").code, ENOENT);
  EXPECT_FALSE(exists("new"));
}

// A file created durably appears whole under its name, never over
// another, and leaves nothing else behind either way.
TEST_F(FileTest, DurableCreationIsWholeOrNothing) {
  std::filesystem::create_directory("area");
  ASSERT_TRUE(platform::file_create_durable("area/1.MSG", "message").ok());
  EXPECT_EQ(read_file("area/1.MSG"), "message");
  write_file("area/2.MSG", "another's");
  // When the name is taken the outcome is Exists, the other writer's content stays, and no further
  // file appears in the listing.
  EXPECT_EQ(platform::file_create_durable("area/2.MSG", "ours").outcome,
            platform::Outcome::Exists);
  EXPECT_EQ(read_file("area/2.MSG"), "another's");
  EXPECT_EQ(testing_support::list_dir("area"),
            (std::vector<std::string>{"1.MSG", "2.MSG"}));
  // A missing parent directory makes the creation fail.
  EXPECT_FALSE(platform::file_create_durable("gone/1.MSG", "message").ok());
}

// What was written is made durable by its path, or by its directory when
// the file is gone; a path that names nothing at all is passed over.
TEST_F(FileTest, MakeDurableTakesFilesAndTheirDirectories) {
  write_file("written", "data");
  // Neither "deleted" nor the directory "gone" exists, yet the call returns ok; an empty list is
  // ok too.
  EXPECT_TRUE(platform::make_durable({"written", "deleted", "gone/x"}).ok());
  EXPECT_TRUE(platform::make_durable({}).ok());
}

TEST_F(FileTest, ExclusiveCreation) {
  // The new file is empty; a second creation gives EEXIST and leaves the written content in place.
  EXPECT_TRUE(platform::file_create_exclusive("x").ok());
  EXPECT_EQ(read_file("x"), "");
  write_file("x", "kept");
  EXPECT_EQ(platform::file_create_exclusive("x").code, EEXIST);
  EXPECT_EQ(read_file("x"), "kept");
}

TEST_F(FileTest, OpenModes) {
  platform::File file;
  // Read never creates a file, so a missing one gives ENOENT.
  EXPECT_EQ(file.open("rw", platform::OpenMode::Read).code, ENOENT);
  ASSERT_TRUE(file.open("rw", platform::OpenMode::ReadWriteCreate).ok());
  ASSERT_TRUE(file.write("abc\x1a", 4).ok());
  std::uint64_t size = 0;
  ASSERT_TRUE(file.size(size).ok());
  EXPECT_EQ(size, 4u);
  char last = 0;
  std::size_t done = 0;
  // Offset 3 is the last of the four bytes written, so exactly one byte, the 0x1a, comes back.
  ASSERT_TRUE(file.read_at(3, &last, 1, done).ok());
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(last, '\x1a');
  // Cutting to three bytes drops the 0x1a, so the later append yields "abcde".
  ASSERT_TRUE(file.truncate(3).ok());
  ASSERT_TRUE(file.close().ok());

  ASSERT_TRUE(file.open("rw", platform::OpenMode::Append).ok());
  ASSERT_TRUE(file.write("de", 2).ok());
  file.close();
  EXPECT_EQ(read_file("rw"), "abcde");

  // CreateNew refuses a name that exists, with EEXIST.
  EXPECT_EQ(file.open("rw", platform::OpenMode::CreateNew).code, EEXIST);
  ASSERT_TRUE(file.open("rw", platform::OpenMode::Read).ok());
  char data[8];
  ASSERT_TRUE(file.read(data, sizeof data, done).ok());
  EXPECT_EQ(std::string(data, done), "abcde");
  // A read at the end returns ok with zero bytes, which is how the end of the file shows.
  ASSERT_TRUE(file.read(data, sizeof data, done).ok());
  EXPECT_EQ(done, 0u);
}

// Several processes take flag files the way the busy flag is taken; for
// every flag exactly one of them may win.
TEST_F(FileTest, RacingRenamesHaveExactlyOneWinner) {
  // Each racer is a separate process given the directory, the round count and its id, and writes
  // the rounds it won, one per line, to won.<id>.
  const int kRacers = 6;
  const int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<testing_support::RunResult> results(kRacers);
  for (int id = 0; id < kRacers; ++id)
    threads.emplace_back([&, id] {
      results[id] = testing_support::run(
          RENAME_RACER_PATH,
          {"rename_racer", dir(), std::to_string(kRounds), std::to_string(id)});
    });
  for (std::thread& t : threads) t.join();

  std::vector<int> winners(kRounds, 0);
  for (int id = 0; id < kRacers; ++id) {
    ASSERT_EQ(results[id].exit_code, 0) << results[id].err;
    std::string won = read_file("won." + std::to_string(id));
    std::size_t start = 0, end;
    // Every line of won.<id> is a round number; its count in winners goes up by one.
    while ((end = won.find('\n', start)) != std::string::npos) {
      ++winners[std::stoi(won.substr(start, end - start))];
      start = end + 1;
    }
  }
  for (int round = 0; round < kRounds; ++round) {
    // Exactly one winner per round, and no file named <round>.tmp may remain behind.
    ASSERT_EQ(winners[round], 1) << "round " << round;
    ASSERT_FALSE(exists(std::to_string(round) + ".tmp")) << "round " << round;
  }
}

}  // namespace
