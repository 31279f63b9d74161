#include "packer/busy_flag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::StdoutCapture;
using testing_support::write_file;
using Names = std::vector<std::string>;

Names listing() { return testing_support::list_dir("."); }

// What bsy_create must overwrite.
const platform::Status kUnset{platform::Outcome::Other, -1};

class BusyFlagWin32Test : public testing_support::TempDirTest {};

// NODE.BSY and node.bsy are one file: the flag is taken once, under the
// request's spelling, and every program that honours either spelling sees
// it.
TEST_F(BusyFlagWin32Test, OneFlagForBothSpellings) {
  {
    packer::BusyFlag flag;
    StdoutCapture out;
    platform::Status error = kUnset;
    EXPECT_EQ(packer::bsy_create(flag, "NODE.BSY", "NODE.XQW", error), 0);
    EXPECT_TRUE(error.ok());
    EXPECT_EQ(out.take(), "bsy_create() at \"NODE.BSY\"\r\n");
    EXPECT_TRUE(flag.held());
    EXPECT_EQ(listing(), Names{"NODE.BSY"});

    // A second taker under the other spelling finds the destination busy.
    packer::BusyFlag other;
    StdoutCapture other_out;
    EXPECT_EQ(packer::bsy_create(other, "node.bsy", "node.xqw", error), -1);
    EXPECT_TRUE(error.ok());
    other_out.take();
    EXPECT_FALSE(other.held());
    EXPECT_EQ(listing(), Names{"NODE.BSY"});

    packer::bsy_remove(flag);
    EXPECT_FALSE(flag.held());
    EXPECT_EQ(listing(), Names{});
  }
  {
    packer::BusyFlag flag;
    StdoutCapture out;
    platform::Status error;
    ASSERT_EQ(packer::bsy_create(flag, "n.bsy", "n.xqw", error), 0);
    EXPECT_EQ(listing(), Names{"n.bsy"});
  }
  EXPECT_EQ(listing(), Names{});
}

TEST_F(BusyFlagWin32Test, OutcomeByWhatLiesInTheOutbound) {
  struct Case {
    Names before;  // files of other programs, or of a run that stopped
    const char* busy_path;
    const char* busy_temp_path;
    int result;
    int error;    // 0: held by another program
    Names after;  // while the flag object lives
  } cases[] = {
      // Another program's flag under either spelling keeps it busy.
      {{"node.BSY"}, "node.BSY", "node.XQW", -1, 0, {"node.BSY"}},
      {{"node.bsy"}, "node.BSY", "node.XQW", -1, 0, {"node.bsy"}},
      {{"node.bsy/"}, "node.BSY", "node.XQW", -1, 0, {"node.bsy"}},
      // A temporary file left by a run that stopped half-way, in either
      // spelling, becomes the flag, or is removed when the flag is held.
      {{"n.xqw"}, "n.bsy", "n.xqw", 0, 0, {"n.bsy"}},
      {{"n.XQW"}, "n.bsy", "n.xqw", 0, 0, {"n.bsy"}},
      {{"n.bsy", "n.xqw"}, "n.bsy", "n.xqw", -1, 0, {"n.bsy"}},
      // No outbound directory: not busy, but no flag can be made.
      {{}, "nodir\\n.BSY", "nodir\\n.XQW", -1, ENOENT, {}},
  };
  for (const Case& c : cases) {
    std::string row = std::string(c.busy_path) + " " + c.busy_temp_path;
    for (const std::string& name : c.before) row += " with " + name;
    for (const std::string& name : c.before) {
      if (name.back() == '/')
        fs::create_directory(name);  // a flag of another kind
      else
        write_file(name, "");
    }
    {
      packer::BusyFlag flag;
      StdoutCapture out;
      platform::Status error = kUnset;
      EXPECT_EQ(packer::bsy_create(flag, c.busy_path, c.busy_temp_path, error),
                c.result)
          << row;
      EXPECT_EQ(error.code, c.error) << row;
      EXPECT_EQ(error.ok(), c.error == 0) << row;
      EXPECT_EQ(out.take(),
                std::string("bsy_create() at \"") + c.busy_path + "\"\r\n")
          << row;
      EXPECT_EQ(flag.held(), c.result == 0) << row;
      EXPECT_EQ(listing(), c.after) << row;
    }
    for (const std::string& name : listing()) fs::remove_all(name);
  }
}

}  // namespace
