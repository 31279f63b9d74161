/*
 * Checks the packer's log. Each line is prefixed with the program name and ": ", ends with CRLF,
 * and follows the file's earlier content. Batch lines go to a side file instead, and when that
 * file cannot be written, the log records the request. When the log file cannot be opened, lines
 * go to standard output. Each test opens with log_open, writes, and calls log_close before reading
 * anything back.
 */
#include "packer/log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::read_file;

class LogTest : public testing_support::TempDirTest {};

TEST_F(LogTest, LinesGoToTheLogFileWithCrLf) {
  testing_support::write_file("tossing.log", "earlier\r\n");
  packer::Log log;
  // The program name is used as given, drive and backslashes included, as the prefix of every
  // line.
  packer::log_open(log, "C:\\bin\\PELGRIN", std::string("tossing.log"));
  packer::log_msg(log, "Error packing ", "a.PKT", " to ", "b.MO0");
  packer::log_msg(log, "Too long command line built for archiver running");
  packer::log_close(log);
  EXPECT_EQ(
      read_file("tossing.log"),
      "earlier\r\n"
      "C:\\bin\\PELGRIN: Error packing a.PKT to b.MO0\r\n"
      "C:\\bin\\PELGRIN: Too long command line built for archiver running\r\n");
}

TEST_F(LogTest, SideFileLinesEndEveryWordWithABlank) {
  packer::Log log;
  packer::log_open(log, "pelgrin", std::string("log"));
  // The last argument names the side file: the words go there and not into the log, which stays
  // empty.
  packer::append_batch_line(log, {"pelgrin", "in/p", "out/n", "out/n.MO0", "#"},
                            "S");
  packer::append_batch_line(log, {"x", "a", "b", "c", "d", "ARJ"}, "S");
  packer::log_close(log);
  EXPECT_EQ(read_file("S"),
            "pelgrin in/p out/n out/n.MO0 # \r\n"
            "x a b c d ARJ \r\n");
  EXPECT_EQ(read_file("log"), "");
}

TEST_F(LogTest, UnwritableSideFileKeepsTheRequestInTheLog) {
  packer::Log log;
  packer::log_open(log, "pelgrin", std::string("log"));
  packer::append_batch_line(log, {"pelgrin", "p", "n", "n.MO0", "#"},
                            "nodir/E");
  packer::log_close(log);
  EXPECT_EQ(read_file("log"),
            "pelgrin: Can't append line pelgrin p n n.MO0 # to nodir/E\r\n");
  // The failed append leaves the missing directory uncreated.
  EXPECT_FALSE(testing_support::exists("nodir"));
}

TEST_F(LogTest, UnopenableLogFileFallsBackToStandardOutput) {
  packer::Log log;
  packer::log_open(log, "pelgrin", std::string("nodir/x.log"));
  EXPECT_FALSE(log.file.is_open());
  // Capture begins after log_open and is taken only after log_close, so output written on close is
  // caught as well.
  testing_support::StdoutCapture out;
  packer::log_msg(log, "File not found or I/O Error: ", "hobrun.bat");
  packer::log_close(log);
  EXPECT_EQ(out.take(), "pelgrin: File not found or I/O Error: hobrun.bat\r\n");
}

}  // namespace
