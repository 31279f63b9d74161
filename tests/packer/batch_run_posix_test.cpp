#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/packer/batch_run_fixture.h"
#include "tests/support/files.h"

namespace {

using packer_testing::BatchRunTest;
using packer_testing::busy_left;
using packer_testing::busy_line;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Waits until the run has taken the batch file away; bounded, so that a run
// that never takes it fails the test rather than hangs it.
void wait_until_taken() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!exists("hobrun.bat.taken") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A tosser that opened the batch file before it was taken writes into the
// taken file: its lines are done before the file goes, and while it still
// holds the file open, the file stays for the next run. POSIX: on Windows a
// file held open without delete sharing cannot be renamed, and the end of
// run finds the batch file in use.
TEST_F(BatchRunTest, TheTakenBatchFileGoesOnlyOnceNobodyWritesIt) {
  write_file("hobrun.bat", busy_line('a'));
  std::ofstream tosser("hobrun.bat", std::ios::binary | std::ios::app);
  std::thread late([&] {
    wait_until_taken();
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
    wait_until_taken();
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
