// What the batch-run tests of every OS share: in-process batch runs with
// -r whose move command is the test suite's fake program, and requests for
// destinations held busy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "packer/batch_progress.h"
#include "packer/batch_run.h"
#include "packer/text.h"
#include "platform/text_stream.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace packer_testing {

// A request for a destination that another program holds busy: it goes to
// the LeftFile, and the end of run has a LeftFile to move.
inline const char kBusyLine[] = "p in/p out/n out/n.MO0 #\r\n";
inline const char kBusyLeft[] = "p in/p out/n out/n.MO0 # \r\n";
inline const char kOtherLeft[] = "p in/p out/q out/q.MO0 # \r\n";

// Batch runs with -r, in-process, their move command the test suite's fake
// program; both letter cases share the LeftFile "L" as after -sL.
class BatchRunTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(
        FAKEPROG_PATH,
        std::string("fakeprog") + testing_support::kProgramSuffix);
    std::filesystem::create_directories("in");
    std::filesystem::create_directories("out");
    testing_support::write_file("in/p.OUT", "packet");
    testing_support::write_file("out/n.BSY", "");
    for (const char* flag :
         {"out/q.BSY", "out/a.BSY", "out/b.BSY", "out/c.BSY", "out/d.BSY"})
      testing_support::write_file(flag, "");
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
    return testing_support::read_file("log");
  }
  // Notes in hobrun.bat.progress, as a run would have, that the first
  // `lines` lines of `path` are done.
  void note_progress(const std::string& path, int lines,
                     bool between_lines = false) {
    platform::TextReader reader;
    ASSERT_TRUE(reader.open(path).ok());
    packer::Progress progress;
    std::string line;
    for (int i = 0; i < lines; ++i) {
      ASSERT_EQ(reader.read_line(line, packer::kLinePieceLimit),
                platform::ReadStatus::Line);
      packer::progress_add_line(progress, line, reader.position());
    }
    progress.between_lines = between_lines;
    packer::ProgressFile file;
    file.open("hobrun.bat.progress");
    file.note(progress);
  }
  packer::PackerRun run_;
  packer::RunOutcome outcome_;
};

// Requests for destinations held busy, each a line of its own.
inline std::string busy_line(char destination) {
  return std::string("p in/p out/") + destination + " out/" + destination +
         ".MO0 #\r\n";
}
inline std::string busy_left(char destination) {
  return std::string("p in/p out/") + destination + " out/" + destination +
         ".MO0 # \r\n";
}

}  // namespace packer_testing
