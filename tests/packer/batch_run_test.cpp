#include "packer/batch_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/packer/batch_run_fixture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using packer_testing::BatchRunTest;
using packer_testing::busy_left;
using packer_testing::busy_line;
using packer_testing::kBusyLeft;
using packer_testing::kBusyLine;
using packer_testing::kOtherLeft;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Where L goes at the end of a run, with what earlier runs and the tosser
// left beside it. A file absent afterwards is expected as "-".
TEST_F(BatchRunTest, TheEndOfRunPutsTheLeftFileInTheBatchFilesPlace) {
  const struct {
    const char* name;
    std::string batch;
    Files before;
    const char* move_command;
    Files after;
    int end_of_run;
    const char* log;
  } rows[] = {
      {"no LeftFile",
       "",
       {},
       "fakeprog --move",
       {{"hobrun.bat", "-"}, {"L", "-"}},
       0,
       ""},
      {"L becomes the batch file",
       kBusyLine,
       {},
       "fakeprog --move",
       {{"hobrun.bat", kBusyLeft}, {"L", "-"}, {"hobrun.bat.left", "-"}},
       0,
       ""},
      {"L is appended to the tosser's new batch file",
       kBusyLine,
       {{"new", "tosser line\r\n"}},
       "fakeprog --append-from=new:hobrun.bat --move",
       {{"hobrun.bat", std::string("tosser line\r\n") + kBusyLeft},
        {"L", "-"},
        {"hobrun.bat.left", "-"}},
       0,
       ""},
      {"a B.left of a stopped run is done with the batch file",
       "",
       {{"hobrun.bat.left", kOtherLeft}},
       "fakeprog --move",
       {{"hobrun.bat", kOtherLeft}, {"L", "-"}, {"hobrun.bat.left", "-"}},
       0,
       ""},
      {"a B.left that a copying move made of L's start is dropped",
       kBusyLine,
       {{"L", kOtherLeft}, {"hobrun.bat.left", kOtherLeft}},
       "fakeprog --move",
       {{"hobrun.bat", std::string(kOtherLeft) + kBusyLeft},
        {"L", "-"},
        {"hobrun.bat.left", "-"}},
       0,
       ""},
      {"a B.left with other lines than L's is done after the batch file",
       kBusyLine,
       {{"L", kBusyLeft}, {"hobrun.bat.left", kOtherLeft}},
       "fakeprog --move",
       {{"hobrun.bat", std::string(kBusyLeft) + kBusyLeft + kOtherLeft},
        {"L", "-"},
        {"hobrun.bat.left", "-"}},
       0,
       ""},
      {"a move that copies leaves L whole and nothing beside it",
       kBusyLine,
       {},
       "fakeprog --copy",
       {{"hobrun.bat", "-"}, {"L", kBusyLeft}, {"hobrun.bat.left", "-"}},
       104,
       "pelgrin: Can't move file L to hobrun.bat\r\n"},
      {"a failed move keeps L",
       kBusyLine,
       {},
       "fakeprog --exit=1",
       {{"hobrun.bat", "-"}, {"L", kBusyLeft}, {"hobrun.bat.left", "-"}},
       104,
       "pelgrin: Can't move file L to hobrun.bat\r\n"},
      {"data behind a Ctrl-Z goes on with L, unread",
       std::string(kBusyLine) + "\x1a" + "late\r\n",
       {},
       "fakeprog --move",
       {{"hobrun.bat", std::string(kBusyLeft) + "late\r\n"}, {"L", "-"}},
       0,
       ""},
  };
  for (const auto& row : rows) {
    for (const char* name :
         {"hobrun.bat", "hobrun.bat.left", "hobrun.bat.taken", "L", "new"})
      fs::remove(name);
    outcome_ = {};
    write_file("hobrun.bat", row.batch);
    for (const auto& [path, bytes] : row.before) write_file(path, bytes);
    EXPECT_EQ(run_batch(row.move_command), row.log) << row.name;
    EXPECT_EQ(outcome_.end_of_run, row.end_of_run) << row.name;
    EXPECT_FALSE(outcome_.not_recorded) << row.name;
    EXPECT_FALSE(exists("hobrun.bat.taken")) << row.name;
    for (const auto& [path, bytes] : row.after) {
      if (bytes == "-")
        EXPECT_FALSE(exists(path)) << row.name << ": " << path;
      else
        EXPECT_EQ(read_file(path), bytes) << row.name << ": " << path;
    }
  }
}

// A move command that copies leaves L in place run after run: its lines
// must not double.
TEST_F(BatchRunTest, ACopyingMoveNeverDoublesTheLeftFile) {
  for (int run = 0; run < 3; ++run) {
    write_file("hobrun.bat", "");
    run_batch("fakeprog --copy");
    EXPECT_EQ(read_file("L"), "") << run;
  }
  write_file("hobrun.bat", kBusyLine);
  run_batch("fakeprog --copy");
  write_file("hobrun.bat", "");
  run_batch("fakeprog --copy");
  EXPECT_EQ(read_file("L"), kBusyLeft);
  EXPECT_FALSE(exists("hobrun.bat.left"));
}

// Lines that cannot be done, or a request that could not be recorded, keep
// the batch file as the tosser wrote it.
TEST_F(BatchRunTest, AWrongLineKeepsTheBatchFile) {
  write_file("hobrun.bat", std::string(kBusyLine) + "one two three\r\n");
  EXPECT_EQ(run_batch("fakeprog --move"),
            "pelgrin: Wrong line in hobrun.bat\r\n");
  EXPECT_TRUE(outcome_.wrong_line_seen);
  EXPECT_EQ(outcome_.end_of_run, 0);
  EXPECT_EQ(read_file("hobrun.bat"),
            std::string(kBusyLine) + "one two three\r\n");
  EXPECT_EQ(read_file("L"), kBusyLeft);
}

TEST_F(BatchRunTest, ALeftFileThatCannotBeWrittenKeepsTheBatchFile) {
  run_.settings.left_file[0] = run_.settings.left_file[1] = "missing/L";
  write_file("hobrun.bat", kBusyLine);
  EXPECT_EQ(run_batch("fakeprog --move"),
            "pelgrin: Can't append line p in/p out/n out/n.MO0 # to "
            "missing/L\r\n"
            "pelgrin: Batch file hobrun.bat kept: a request could not be "
            "recorded\r\n");
  EXPECT_TRUE(outcome_.not_recorded);
  EXPECT_EQ(read_file("hobrun.bat"), kBusyLine);
}

// A run killed half-way noted how far it got: the next run goes on from
// there, so that no line is done twice, and takes back the batch file that
// the stopped run had taken away.
TEST_F(BatchRunTest, TheNextRunGoesOnWhereAStoppedRunGot) {
  const struct {
    const char* name;
    std::string batch;  // "-": none
    std::string taken;  // "-": none
    const char* noted;  // the file whose lines were noted
    int noted_lines;
    std::string left_after;  // L after a run without -r
  } rows[] = {
      {"the batch file's first line done",
       busy_line('a') + busy_line('b') + busy_line('c'), "-", "hobrun.bat", 1,
       busy_left('b') + busy_left('c')},
      {"all its lines done", busy_line('a') + busy_line('b'), "-", "hobrun.bat",
       2, ""},
      {"a taken batch file and a new one", busy_line('c'),
       busy_line('a') + busy_line('b'), "hobrun.bat.taken", 1,
       busy_left('b') + busy_left('c')},
      {"a taken batch file done to its end, and no new one", "-",
       busy_line('a') + busy_line('b'), "hobrun.bat.taken", 2, ""},
  };
  run_.settings.rename_left_on_exit = false;
  for (const auto& row : rows) {
    for (const char* name :
         {"hobrun.bat", "hobrun.bat.taken", "hobrun.bat.progress", "L", "log"})
      fs::remove(name);
    outcome_ = {};
    if (row.batch != "-") write_file("hobrun.bat", row.batch);
    if (row.taken != "-") write_file("hobrun.bat.taken", row.taken);
    note_progress(row.noted, row.noted_lines);
    EXPECT_EQ(run_batch("fakeprog --move"), "") << row.name;
    EXPECT_EQ(read_file("L"), row.left_after) << row.name;
    EXPECT_FALSE(exists("hobrun.bat.taken")) << row.name;
    EXPECT_FALSE(exists("hobrun.bat.progress")) << row.name;
    EXPECT_FALSE(exists("E")) << row.name;
  }
}

// A run killed at its first line noted nothing yet: the line it was doing
// is the first, and what it recorded of it stands.
TEST_F(BatchRunTest, ARunKilledAtItsFirstLineIsResumedThere) {
  run_.settings.rename_left_on_exit = false;
  write_file("hobrun.bat", busy_line('a') + busy_line('b'));
  write_file("hobrun.bat.progress", "");
  write_file("L", busy_left('a'));
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  EXPECT_EQ(read_file("L"), busy_left('a') + busy_left('b'));
  EXPECT_FALSE(exists("hobrun.bat.progress"));
}

// A run killed between appending a LeftFile to another file and deleting
// it left its lines in both: they go on once.
TEST_F(BatchRunTest, WhatAStoppedRunAppendedIsNotAppendedTwice) {
  // Appended to the batch file that the tosser had begun.
  write_file("hobrun.bat", busy_line('a') + busy_left('b'));
  write_file("L", busy_left('b'));
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  EXPECT_EQ(read_file("hobrun.bat"), busy_left('a') + busy_left('b'));
  EXPECT_FALSE(exists("L"));

  // The other letter case's LeftFile appended to L.
  run_.settings.left_file[0] = "S";
  run_.settings.left_file[1] = "s";
  write_file("hobrun.bat", "");
  write_file("S", busy_left('c'));
  write_file("s", busy_left('d') + busy_left('c'));
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  EXPECT_EQ(read_file("hobrun.bat"), busy_left('d') + busy_left('c'));
  EXPECT_FALSE(exists("S"));
  EXPECT_FALSE(exists("s"));
}

// A run killed as it deleted its progress, after the batch file, left the
// progress of a file that is gone: the next run removes it.
TEST_F(BatchRunTest, TheProgressOfABatchFileThatIsGoneIsRemoved) {
  write_file("hobrun.bat.progress", "");
  EXPECT_EQ(run_batch("fakeprog --move"),
            "pelgrin: File not found or I/O Error: hobrun.bat\r\n");
  EXPECT_EQ(outcome_.stopped_by, packer::kExitBatchFile);
  EXPECT_FALSE(exists("hobrun.bat.progress"));
}

// The line after the progress is the one the stopped run was doing, unless
// it stopped between lines: its packet gone, it was done, or it is a request
// whose packet never was.
TEST_F(BatchRunTest, OnlyALineBeingDoneIsTakenForDone) {
  run_.settings.rename_left_on_exit = false;
  const std::string missing = "p in/x out/x out/x.MO0 #\r\n";
  for (bool between_lines : {false, true}) {
    fs::remove("E");
    write_file("hobrun.bat", busy_line('a') + missing);
    note_progress("hobrun.bat", 1, between_lines);
    EXPECT_EQ(run_batch("fakeprog --move"),
              between_lines
                  ? "pelgrin: in/x.OUT - Not found file to be sent\r\n"
                  : "")
        << between_lines;
    EXPECT_EQ(exists("E"), between_lines) << between_lines;
  }
}

// Lines done since the last checkpoint may have been taken back by a power
// cut, so every one of them is looked at again: one the stopped run had
// kept in L is not kept twice, one whose packet is gone was done, one whose
// packet is back where it was is done again, and one it never reached is
// done.
TEST_F(BatchRunTest, EveryLineSinceTheCheckpointIsLookedAtAgain) {
  run_.settings.rename_left_on_exit = false;
  const std::string done = "p in/x out/x out/x.MO0 #\r\n";
  const std::string undone = "p in/y out/y PKT # LOC\r\n";
  write_file("hobrun.bat",
             busy_line('a') + done + undone + busy_line('b') + busy_line('c'));
  write_file("in/y.PKT", "moved");
  write_file("L", busy_left('a') + busy_left('b'));
  {
    packer::ProgressFile file;
    file.open("hobrun.bat.progress");
    file.note_checkpoint(packer::Progress(), packer::SideFileSizes());
  }
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  EXPECT_EQ(read_file("L"), busy_left('a') + busy_left('b') + busy_left('c'));
  EXPECT_EQ(read_file("out/y"), "moved");
  EXPECT_FALSE(exists("in/y.PKT"));
  EXPECT_FALSE(exists("E"));
  EXPECT_FALSE(exists("hobrun.bat.progress"));
}

// The progress file read as far as it is whole: a checkpoint counts only
// with all three of its records, and a record that a power cut left as
// zero bytes is passed over. A note behind the last checkpoint bounds the
// lines to look at again.
TEST_F(BatchRunTest, AProgressFileCountsItsWholeRecords) {
  auto record = [](char kind, unsigned first, unsigned second) {
    char text[40];
    std::snprintf(text, sizeof text, "%c %016x %016x\n", kind, first, second);
    return std::string(text);
  };
  const std::string checkpoint =
      record('S', 10, 11) + record('L', 1, 2) + record('E', 3, 4);
  const std::string zeros(36, '\0');
  const struct {
    const char* name;
    std::string bytes;
    std::uint64_t checkpoint, last, left_lower;
    bool noted;  // a note behind the checkpoint
  } rows[] = {
      {"notes only", record('P', 5, 6) + record('P', 7, 8), 7, 7, 0, true},
      {"a checkpoint last", record('C', 5, 6) + checkpoint, 10, 10, 2, false},
      {"a checkpoint, then a note", checkpoint + record('C', 20, 21), 10, 20, 2,
       true},
      {"a checkpoint cut short",
       checkpoint + record('P', 20, 21) + record('S', 30, 31) +
           record('L', 1, 2),
       10, 20, 2, true},
      {"a note of zero bytes", checkpoint + zeros + record('P', 20, 21), 10, 20,
       2, true},
  };
  for (const auto& row : rows) {
    write_file("progress", row.bytes);
    packer::ProgressMarks marks;
    ASSERT_TRUE(packer::read_progress("progress", marks)) << row.name;
    EXPECT_EQ(marks.checkpoint.offset, row.checkpoint) << row.name;
    EXPECT_EQ(marks.last.offset, row.last) << row.name;
    EXPECT_EQ(marks.sides.left[packer::kLowerCase], row.left_lower) << row.name;
    EXPECT_EQ(marks.noted_since_checkpoint, row.noted) << row.name;
  }
}

// A taken batch file whose lines differ from those noted is not the one
// the progress speaks of: every line of it is done.
TEST_F(BatchRunTest, AProgressOfAnotherFileIsNotTaken) {
  write_file("hobrun.bat", busy_line('a') + busy_line('b'));
  note_progress("hobrun.bat", 1);
  write_file("hobrun.bat", busy_line('c') + busy_line('b'));
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  EXPECT_EQ(read_file("hobrun.bat"), busy_left('c') + busy_left('b'));
}

// A stale taken batch file, a new batch file beside it: with -r the run
// ends well, and nothing stays behind.
TEST_F(BatchRunTest, ALeftoverTakenBatchFileNeverMakesARunFail) {
  for (int run = 0; run < 2; ++run) {
    write_file("hobrun.bat.taken", busy_line('a'));
    note_progress("hobrun.bat.taken", 1);
    write_file("hobrun.bat", busy_line('b'));
    outcome_ = {};
    EXPECT_EQ(run_batch("fakeprog --move"), "") << run;
    EXPECT_EQ(outcome_.end_of_run, 0) << run;
    EXPECT_EQ(read_file("hobrun.bat"), busy_left('b')) << run;
    EXPECT_FALSE(exists("hobrun.bat.taken")) << run;
    EXPECT_FALSE(exists("hobrun.bat.progress")) << run;
  }
}

}  // namespace
