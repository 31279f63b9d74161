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

class FlowFileWin32Test : public testing_support::TempDirTest {
 protected:
  std::string append(const std::string& before, char flavour,
                     const std::string& bundle) {
    if (!before.empty() || exists("n.dlo")) write_file("n.dlo", before);
    packer::FlowFile flow;
    EXPECT_TRUE(packer::flow_open(log_, flow, "n.dlo"));
    EXPECT_TRUE(packer::flow_append(log_, flow, flavour, bundle).ok());
    return read_file("n.dlo");
  }
  packer::Log log_;
};

// A flow file that cannot be opened, or is a directory or a device, is
// reported before anything is packed: the bundle would be listed nowhere.
TEST_F(FlowFileWin32Test, AFlowFileThatCannotBeUsedIsLogged) {
  struct Case {
    const char* kind;
    const char* path;
    std::string log;
  } cases[] = {
      {"missing directory", "x\\n.dlo",
       "pelgrin: Can't open flow file x\\n.dlo: No such file or directory\r\n"},
      {"directory", "x\\n.dlo",
       "pelgrin: Can't open flow file x\\n.dlo: Permission denied\r\n"},
      {"device", "NUL",
       "pelgrin: Can't open flow file NUL: not a regular file\r\n"},
      {"device with an extension", "x\\nul.dlo",
       "pelgrin: Can't open flow file x\\nul.dlo: not a regular file\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("x");
    std::string kind = c.kind;
    if (kind != "missing directory") std::filesystem::create_directory("x");
    if (kind == "directory") std::filesystem::create_directory("x/n.dlo");
    packer::Log log;
    log.program_name = "pelgrin";
    packer::FlowFile flow;
    StdoutCapture out;
    EXPECT_FALSE(packer::flow_open(log, flow, c.path)) << kind;
    EXPECT_EQ(out.take(), c.log) << kind;
  }
}

// One file under either spelling: the flow file of NODE is node's too.
TEST_F(FlowFileWin32Test, EitherSpellingIsTheSameFlowFile) {
  write_file("N.DLO", "#out/a.MO0\r\n");
  packer::FlowFile flow;
  ASSERT_TRUE(packer::flow_open(log_, flow, "n.dlo"));
  EXPECT_TRUE(packer::flow_append(log_, flow, '#', "out/a.MO0").ok());
  packer::FlowFile again;
  ASSERT_TRUE(packer::flow_open(log_, again, "n.dlo"));
  EXPECT_TRUE(packer::flow_append(log_, again, '^', "out/b.mo0").ok());
  EXPECT_EQ(read_file("N.DLO"), "#out/a.MO0\r\n^out/b.mo0\r\n");
}

}  // namespace
