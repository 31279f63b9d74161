// Runs the built dunmoc as the tosser's batch files do, in a directory of
// its own, and looks at its output, exit code and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/badmsg/dunmoc_e2e_fixture.h"
#include "tests/badmsg/usage_text.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// Where Windows shows through: names that ignore letter case, the command
// line as one string, and standard output in binary.
class DunmocWin32Test : public badmsg_testing::DunmocTest {};

// The bad-mail directory is searched without regard to letter case: the
// messages of either spelling count for the number and are cleaned.
TEST_F(DunmocWin32Test, SearchIgnoresLetterCase) {
  write_file("tarnlist.cfg", "Address 2:5020/100\r\nBadArea BAD bad\\\r\n");
  std::filesystem::create_directory("bad");
  write_file("bad/7.msg", "Dunmoc");
  write_file("bad/8.Msg", "Sysop");
  RunResult written = dunmoc({"2:5020/1", "TAG"});
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.exit_code, 0);
  EXPECT_EQ(read_file("bad/9.MSG").substr(0, 6), "Dunmoc");

  write_file("tarnlist.cfg", "OutFileLowerCase\r\nBadArea BAD bad\r\n");
  RunResult cleaned = dunmoc({"-d"});
  EXPECT_EQ(cleaned.out, "");
  EXPECT_EQ(cleaned.exit_code, 0);
  EXPECT_EQ(testing_support::list_dir("bad"),
            std::vector<std::string>{"8.Msg"});
}

// The command line reaches dunmoc as typed: a "*" is an area tag, not a
// pattern for the C runtime to expand into the names of the directory.
TEST_F(DunmocWin32Test, WildcardsInArgumentsAreNotExpanded) {
  write_file("tarnlist.cfg", "BadArea BAD bad\r\n");
  std::filesystem::create_directory("bad");
  RunResult written = dunmoc({"2:5020/1", "*.cfg"});
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.exit_code, 0);
  EXPECT_NE(read_file("bad/1.MSG").find("AREA:*.cfg\r"), std::string::npos);
}

// Standard output goes out in binary: the LF to CR LF of our own text
// stream is the only translation, so a line never ends in CR CR LF.
TEST_F(DunmocWin32Test, StandardOutputIsTranslatedOnce) {
  RunResult usage = dunmoc({"-?"});
  EXPECT_EQ(usage.exit_code, 3);
  EXPECT_EQ(usage.out, badmsg_testing::kUsageText);
  EXPECT_NE(usage.out.find("\r\n"), std::string::npos);
  EXPECT_EQ(usage.out.find("\r\r"), std::string::npos);
}

}  // namespace
