#include "packer/batch_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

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
    write_file("out/q.BSY", "");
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
  packer::PackerRun run_;
  packer::RunOutcome outcome_;
};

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

}  // namespace
