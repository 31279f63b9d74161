/*
 * Tests the busy flag that marks a destination as in use, and a flow_append that takes the flow
 * file's path directly. bsy_create(flag, busy name, temporary name) prints a trace line to
 * standard output. It returns 0 when it takes the flag and -1 when the flag is held under either
 * letter case or the directory is missing. bsy_remove gives the flag back. The flow file fixture
 * writes the starting content and calls flow_append with no open step. The file is then read back
 * whole.
 */
#include "packer/outbound.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

class BusyFlagTest : public testing_support::TempDirTest {};

TEST_F(BusyFlagTest, TakesAndGivesBackTheFlagUnderBothSpellings) {
  packer::BusyFlag flag;
  testing::internal::CaptureStdout();
  EXPECT_EQ(packer::bsy_create(flag, "NODE.BSY", "NODE.XQW"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "bsy_create() at \"NODE.BSY\"\r\n");
  EXPECT_EQ(read_file("NODE.BSY"), "");
  // The flag must answer under the other letter case too, while neither spelling of the temporary
  // name may be left behind.
  EXPECT_TRUE(exists("NODE.bsy"));
  EXPECT_FALSE(exists("NODE.XQW"));
  EXPECT_FALSE(exists("NODE.xqw"));
  packer::bsy_remove(flag);
  // After bsy_remove the directory must be empty, so nothing bsy_create made under either spelling
  // survives.
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(BusyFlagTest, AFlagUnderEitherSpellingKeepsTheDestinationBusy) {
  // One held spelling matches the requested "node.BSY" exactly and the other differs only in case;
  // both must make the destination busy.
  for (const char* held : {"node.BSY", "node.bsy"}) {
    write_file(held, "");
    packer::BusyFlag flag;
    testing::internal::CaptureStdout();
    EXPECT_EQ(packer::bsy_create(flag, "node.BSY", "node.XQW"), -1) << held;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "bsy_create() at \"node.BSY\"\r\n");
    // Only the other program's flag is left: nothing of ours.
    std::vector<std::string> left;
    for (auto& entry : std::filesystem::directory_iterator("."))
      left.push_back(entry.path().filename().string());
    // The listing must hold only the held file, so a refused bsy_create leaves neither its busy
    // file nor its temporary file.
    EXPECT_EQ(left, std::vector<std::string>{held});
    // Removing the held flag lets the next spelling start from an empty directory.
    std::filesystem::remove(held);
  }
}

TEST_F(BusyFlagTest, ALeftoverTemporaryFileBecomesTheFlag) {
  // A temporary file left over from an earlier run does not block taking the flag; afterwards only
  // the busy name exists.
  write_file("n.xqw", "");
  packer::BusyFlag flag;
  testing::internal::CaptureStdout();
  EXPECT_EQ(packer::bsy_create(flag, "n.bsy", "n.xqw"), 0);
  // Reading the captured output ends the capture; its text is not checked here.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(exists("n.bsy"));
  EXPECT_FALSE(exists("n.xqw"));
}

TEST_F(BusyFlagTest, MissingDirectoryMeansBusy) {
  packer::BusyFlag flag;
  testing::internal::CaptureStdout();
  // A missing directory gives -1, the same result as a destination that is busy.
  EXPECT_EQ(packer::bsy_create(flag, "nodir/n.BSY", "nodir/n.XQW"), -1);
  testing::internal::GetCapturedStdout();
}

class FlowFileTest : public testing_support::TempDirTest {
 protected:
  std::string append(const std::string& before, char flavour,
                     const std::string& bundle) {
    // An empty `before` leaves a missing file missing, so the first case checks creation.
    if (!before.empty() || exists("n.dlo")) write_file("n.dlo", before);
    packer::flow_append(log_, "n.dlo", flavour, bundle);
    return read_file("n.dlo");
  }
  packer::Log log_;
};

// Here the scan stops at an inner Ctrl-Z, so a listing after it is not seen and the bundle is
// appended again.
TEST_F(FlowFileTest, AppendsUnlessListed) {
  struct Case {
    const char* name;
    std::string before;
    char flavour;
    std::string after;
  } cases[] = {
      {"missing file", "", '#', "#out/b.MO0\r\n"},
      {"listed", "#out/b.MO0\r\n", '#', "#out/b.MO0\r\n"},
      {"listed behind another prefix", "^out/b.MO0\r\n", '#',
       "^out/b.MO0\r\n"},
      {"listed behind any character", "xout/b.MO0", '^', "xout/b.MO0"},
      {"other letter case", "#out/B.MO0\r\n", '#',
       "#out/B.MO0\r\n#out/b.MO0\r\n"},
      {"trailing blank", "#out/b.MO0 \r\n", '#',
       "#out/b.MO0 \r\n#out/b.MO0\r\n"},
      {"prefix only", "#out/b.MO\r\n", '#', "#out/b.MO\r\n#out/b.MO0\r\n"},
      {"path without prefix", "out/b.MO0\r\n", '^',
       "out/b.MO0\r\n^out/b.MO0\r\n"},
      {"lines ended by LF, CR and NUL",
       std::string("#a\n#c\r^out/b.MO0\0#d", 19), '#',
       std::string("#a\n#c\r^out/b.MO0\0#d", 19)},
      {"final Ctrl-Z removed, then appended", "#a\r\n\x1a", '#',
       "#a\r\n#out/b.MO0\r\n"},
      {"final Ctrl-Z removed when listed", "#out/b.MO0\r\n\x1a", '#',
       "#out/b.MO0\r\n"},
      {"nothing read after an inner Ctrl-Z", "#a\r\n\x1a#out/b.MO0\r\n", '#',
       "#a\r\n\x1a#out/b.MO0\r\n#out/b.MO0\r\n"},
      {"last line without line end", "#a", '#', "#a\r\n#out/b.MO0\r\n"},
      {"long lines", "#" + std::string(300, 'x') + "\r\n", '^',
       "#" + std::string(300, 'x') + "\r\n^out/b.MO0\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove("n.dlo");
    EXPECT_EQ(append(c.before, c.flavour, "out/b.MO0"), c.after) << c.name;
  }
}

TEST_F(FlowFileTest, LongBundlePathsAreComparedWhole) {
  std::string bundle = std::string(200, 'd') + "/b.MO0";
  EXPECT_EQ(append("", '#', bundle), "#" + bundle + "\r\n");
  EXPECT_EQ(append("#" + bundle + "\r\n", '#', bundle), "#" + bundle + "\r\n");
  EXPECT_EQ(append("#" + bundle + "X\r\n", '#', bundle),
            "#" + bundle + "X\r\n#" + bundle + "\r\n");
}

TEST_F(FlowFileTest, AFlowFileThatCannotBeWrittenIsLogged) {
  packer::Log log;
  // The log is never opened and only its program name is set, so the message reaches standard
  // output, where it is captured.
  log.program_name = "pelgrin";
  testing::internal::CaptureStdout();
  // The directory does not exist, so the append cannot be written; the result shows only in the
  // logged message.
  packer::flow_append(log, "nodir/n.dlo", '#', "b.MO0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "pelgrin: Can't append line b.MO0 to nodir/n.dlo\r\n");
}

}  // namespace
