/*
 * Checks that a bundle is added to a flow file as one line, the flavour character followed by the
 * bundle path and CRLF, unless some line already holds exactly that path after its first
 * character. The fixture writes the starting content, opens the file with flow_open, appends with
 * flow_append and reads the whole file back, so each case is one string in and one string out. The
 * cases cover letter case, trailing blanks, LF, CR and NUL line ends, Ctrl-Z before and inside
 * lines, lines marked as sent, and a listing line that crosses the scan block.
 */
#include "packer/flow_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::StdoutCapture;
using testing_support::write_file;

class FlowFileTest : public testing_support::TempDirTest {
 protected:
  std::string append(const std::string& before, char flavour,
                     const std::string& bundle) {
    // An empty `before` writes nothing when no file exists, so the "missing file" case checks that
    // open and append create the file; an existing file is cut down to empty instead.
    if (!before.empty() || exists("n.dlo")) write_file("n.dlo", before);
    packer::FlowFile flow;
    EXPECT_TRUE(packer::flow_open(log_, flow, "n.dlo"));
    EXPECT_TRUE(packer::flow_append(log_, flow, flavour, bundle).ok());
    return read_file("n.dlo");
  }
  packer::Log log_;
};

TEST_F(FlowFileTest, AppendsUnlessListed) {
  // The line is 1 + (kFlowScanBlock - 8) + 2 = kFlowScanBlock - 5 bytes long, which places the
  // next line where the straddling cases need it.
  const std::string straddling =
      "#" + std::string(packer::kFlowScanBlock - 8, 'x') + "\r\n";
  // An empty `before` means the file is absent at the start; `after` is the file's whole expected
  // content.
  struct Case {
    const char* name;
    std::string before;
    char flavour;
    std::string after;
  } cases[] = {
      {"missing file", "", '#', "#out/b.MO0\r\n"},
      {"listed", "#out/b.MO0\r\n", '#', "#out/b.MO0\r\n"},
      {"listed behind another prefix", "^out/b.MO0\r\n", '#', "^out/b.MO0\r\n"},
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
      // Appends land behind an inner Ctrl-Z, so the scan reads on past it.
      {"listed behind an inner Ctrl-Z", "#a\r\n\x1a#out/b.MO0\r\n", '#',
       "#a\r\n\x1a#out/b.MO0\r\n"},
      {"Ctrl-Z inside the listing line", "#out/b.\x1aMO0\r\n", '#',
       "#out/b.\x1aMO0\r\n"},
      // A mailer marks a line it has sent with "~": it lists nothing.
      {"sent line", "~out/b.MO0\r\n", '#', "~out/b.MO0\r\n#out/b.MO0\r\n"},
      {"sent line, then listed", "~out/b.MO0\r\n^out/b.MO0\r\n", '#',
       "~out/b.MO0\r\n^out/b.MO0\r\n"},
      {"last line without line end", "#a", '#', "#a\r\n#out/b.MO0\r\n"},
      {"long lines", "#" + std::string(300, 'x') + "\r\n", '^',
       "#" + std::string(300, 'x') + "\r\n^out/b.MO0\r\n"},
      // The listing line begins five bytes before the end of the first
      // block read, so its comparison goes on in the second.
      {"listed across the read block", straddling + "#out/b.MO0\r\n", '#',
       straddling + "#out/b.MO0\r\n"},
      {"longer line across the read block", straddling + "#out/b.MO0X\r\n", '#',
       straddling + "#out/b.MO0X\r\n#out/b.MO0\r\n"},
  };
  for (const Case& c : cases) {
    // Removing the file first stops one case's result from becoming the next case's starting
    // content when its `before` is empty.
    std::filesystem::remove("n.dlo");
    EXPECT_EQ(append(c.before, c.flavour, "out/b.MO0"), c.after) << c.name;
  }
}

// The bundle path is 206 characters, so a match has to be decided on the whole path and not on a
// leading part of it.
TEST_F(FlowFileTest, LongBundlePathsAreComparedWhole) {
  std::string bundle = std::string(200, 'd') + "/b.MO0";
  EXPECT_EQ(append("", '#', bundle), "#" + bundle + "\r\n");
  // The file from the call above still exists here, so `before` replaces its content.
  EXPECT_EQ(append("#" + bundle + "\r\n", '#', bundle), "#" + bundle + "\r\n");
  EXPECT_EQ(append("#" + bundle + "X\r\n", '#', bundle),
            "#" + bundle + "X\r\n#" + bundle + "\r\n");
}

}  // namespace
