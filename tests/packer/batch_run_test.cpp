#include "packer/batch_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "packer/batch_progress.h"
#include "packer/text.h"
#include "platform/text_stream.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// A request for a destination that another program holds busy: it goes to
// the LeftFile, and the end of run has a LeftFile to move.
const char kBusyLine[] = "p in/p out/n out/n.MO0 #\r\n";
const char kBusyLeft[] = "p in/p out/n out/n.MO0 # \r\n";
const char kOtherLeft[] = "p in/p out/q out/q.MO0 # \r\n";

// Batch runs with -r, in-process, their move command the test suite's fake
// program; both letter cases share the LeftFile "L" as after -sL.
class BatchRunTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::copy_file(FAKEPROG_PATH,
                  std::string("fakeprog") + testing_support::kProgramSuffix);
    fs::create_directories("in");
    fs::create_directories("out");
    write_file("in/p.OUT", "packet");
    write_file("out/n.BSY", "");
    for (const char* flag :
         {"out/q.BSY", "out/a.BSY", "out/b.BSY", "out/c.BSY", "out/d.BSY"})
      write_file(flag, "");
    run_.log.program_name = "pelgrin";
    run_.settings.left_file[0] = run_.settings.left_file[1] = "L";
    run_.settings.rename_left_on_exit = true;
  }
  // Runs the batch file "hobrun.bat" and returns the log lines.
  std::string run_batch(const std::string& move_command) {
    run_.settings.move_command = move_command;
    run_.log.file.open_write("log");
    testing_support::StdoutCapture trace;
    packer::run_batch(run_, "hobrun.bat", outcome_);
    trace.take();
    run_.log.file.close();
    return read_file("log");
  }
  // Notes in hobrun.bat.progress, as a run would have, that the first
  // `lines` lines of `path` are done.
  void note_progress(const std::string& path, int lines) {
    platform::TextReader reader;
    ASSERT_TRUE(reader.open(path).ok());
    packer::Progress progress;
    std::string line;
    for (int i = 0; i < lines; ++i) {
      ASSERT_EQ(reader.read_line(line, packer::kLinePieceLimit),
                platform::ReadStatus::Line);
      packer::progress_add_line(progress, line, reader.position());
    }
    packer::ProgressFile file;
    file.open("hobrun.bat.progress");
    file.note(progress);
  }
  packer::PackerRun run_;
  packer::RunOutcome outcome_;
};

// Requests for destinations held busy, each a line of its own.
std::string busy_line(char destination) {
  return std::string("p in/p out/") + destination + " out/" + destination +
         ".MO0 #\r\n";
}
std::string busy_left(char destination) {
  return std::string("p in/p out/") + destination + " out/" + destination +
         ".MO0 # \r\n";
}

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

// A tosser that opened the batch file before it was taken writes into the
// taken file: its lines are done before the file goes, and while it still
// holds the file open, the file stays for the next run.
TEST_F(BatchRunTest, TheTakenBatchFileGoesOnlyOnceNobodyWritesIt) {
  write_file("hobrun.bat", busy_line('a'));
  std::ofstream tosser("hobrun.bat", std::ios::binary | std::ios::app);
  std::thread late([&] {
    while (!exists("hobrun.bat.taken"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tosser << busy_line('b') << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tosser.close();
  });
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  late.join();
  EXPECT_EQ(read_file("hobrun.bat"), busy_left('a') + busy_left('b'));
  EXPECT_FALSE(exists("hobrun.bat.taken"));

  // Held open longer than the end of run waits: kept, and taken back by
  // the next run before the batch file, its lines being older.
  write_file("hobrun.bat", busy_line('c'));
  std::ofstream holder("hobrun.bat", std::ios::binary | std::ios::app);
  EXPECT_EQ(run_batch("fakeprog --move"),
            "pelgrin: Kept batch file as hobrun.bat.taken: another program "
            "still writes it\r\n");
  EXPECT_EQ(read_file("hobrun.bat"), busy_left('c'));
  holder << busy_line('d') << std::flush;
  holder.close();
  EXPECT_EQ(run_batch("fakeprog --move"), "");
  EXPECT_EQ(read_file("hobrun.bat"), busy_left('d') + busy_left('c'));
  EXPECT_FALSE(exists("hobrun.bat.taken"));
  EXPECT_FALSE(exists("hobrun.bat.progress"));
}

// A wrong line that the tosser wrote into the taken batch file sends the
// file back; when the tosser has begun a new batch file meanwhile, the
// taken one's lines are appended to it, to be done again with it.
TEST_F(BatchRunTest, ATakenBatchFileGoesBackBehindTheTossersNewOne) {
  write_file("hobrun.bat", busy_line('a'));
  std::ofstream tosser("hobrun.bat", std::ios::binary | std::ios::app);
  std::thread late([&] {
    while (!exists("hobrun.bat.taken"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_file("hobrun.bat", busy_line('c'));
    tosser << "one two three\r\n" << std::flush;
    tosser.close();
  });
  EXPECT_EQ(run_batch("fakeprog --move"),
            "pelgrin: Wrong line in hobrun.bat\r\n");
  late.join();
  EXPECT_TRUE(outcome_.wrong_line_seen);
  EXPECT_EQ(read_file("hobrun.bat"),
            busy_line('c') + busy_line('a') + "one two three\r\n");
  EXPECT_EQ(read_file("L"), busy_left('a'));
  EXPECT_FALSE(exists("hobrun.bat.taken"));
  EXPECT_FALSE(exists("hobrun.bat.progress"));
}

}  // namespace
