#include "badmsg/clean.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "badmsg/exit_codes.h"
#include "tests/badmsg/clean_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using badmsg_testing::message_from;
using testing_support::exists;
using testing_support::write_file;

// Where POSIX shows through: links, FIFOs, and a file that cannot be
// deleted even by root.
class CleanPosixTest : public badmsg_testing::CleanTest {};

TEST_F(CleanPosixTest, EntriesThatAreNoFilesAreReportedAndPassedOver) {
  std::filesystem::create_directory("bad/sub.MSG");
  write_file("bad/sub.MSG/1.MSG", message_from("Dunmoc"));
  std::filesystem::create_symlink("nowhere", "bad/gone.MSG");
  write_file("target", message_from("Dunmoc"));
  std::filesystem::create_symlink("../target", "bad/link.MSG");
  // A FIFO would make a reader wait for a writer forever.
  testing_support::RunResult fifo =
      testing_support::run("/usr/bin/mkfifo", {"mkfifo", "bad/pipe.MSG"});
  ASSERT_EQ(fifo.exit_code, 0) << fifo.err;
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  // No line ends: the messages follow each other, in the order of the scan.
  for (const char* name : {"bad/sub.MSG", "bad/gone.MSG", "bad/pipe.MSG"})
    EXPECT_NE(out.find(std::string("Error reading file ") + name),
              std::string::npos)
        << out;
  EXPECT_EQ(out.size(), 3 * std::string("Error reading file bad/").size() +
                            std::string("sub.MSGgone.MSGpipe.MSG").size());
  EXPECT_TRUE(exists("bad/sub.MSG/1.MSG"));
  EXPECT_TRUE(exists("bad/gone.MSG"));
  EXPECT_TRUE(exists("bad/pipe.MSG"));
  // A link to a marked message is the message's entry here: the link goes,
  // the file it points to is not this directory's to delete.
  EXPECT_FALSE(exists("bad/link.MSG"));
  EXPECT_TRUE(exists("target"));
}

// Makes a directory's entries undeletable, even for root, while it lives.
class ImmutableDirectory {
 public:
  explicit ImmutableDirectory(const std::string& path) : path_(path) {
    set_ = testing_support::run("/usr/bin/chattr", {"chattr", "+i", path_})
               .exit_code == 0;
  }
  ~ImmutableDirectory() {
    if (set_) testing_support::run("/usr/bin/chattr", {"chattr", "-i", path_});
  }
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

TEST_F(CleanPosixTest, UndeletableFileIsReportedAndTheRunGoesOn) {
  write_file("bad/1.MSG", message_from("Dunmoc"));
  write_file("bad/2.MSG", message_from("Sysop"));
  std::string out;
  {
    ImmutableDirectory guard("bad");
    if (!guard.set()) GTEST_SKIP() << "this file system has no immutable flag";
    EXPECT_EQ(clean(out), badmsg::kExitDone);
  }
  EXPECT_EQ(out, "Error deleting file bad/1.MSG");
  EXPECT_TRUE(exists("bad/1.MSG"));
  EXPECT_TRUE(exists("bad/2.MSG"));
}

}  // namespace
