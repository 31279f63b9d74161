#include "packer/flow_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::StdoutCapture;
using testing_support::write_file;

class FlowFilePosixTest : public testing_support::TempDirTest {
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

// A flow file that cannot be opened, or is no regular file, is reported
// before anything is packed: a FIFO would block the run for good, and a
// directory would leave the bundle listed nowhere.
TEST_F(FlowFilePosixTest, AFlowFileThatCannotBeUsedIsLogged) {
  struct Case {
    const char* kind;
    std::string log;
  } cases[] = {
      {"missing directory",
       "pelgrin: Can't open flow file x/n.dlo: No such file or directory\r\n"},
      {"directory",
       "pelgrin: Can't open flow file x/n.dlo: Is a directory\r\n"},
      {"FIFO", "pelgrin: Can't open flow file x/n.dlo: not a regular file\r\n"},
      {"link to a FIFO",
       "pelgrin: Can't open flow file x/n.dlo: not a regular file\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("x");
    std::string kind = c.kind;
    if (kind != "missing directory") std::filesystem::create_directory("x");
    if (kind == "directory") std::filesystem::create_directory("x/n.dlo");
    if (kind == "FIFO") {
      ASSERT_EQ(::mkfifo("x/n.dlo", 0600), 0);
    }
    if (kind == "link to a FIFO") {
      ASSERT_EQ(::mkfifo("x/fifo", 0600), 0);
      std::filesystem::create_symlink("fifo", "x/n.dlo");
    }
    packer::Log log;
    log.program_name = "pelgrin";
    packer::FlowFile flow;
    StdoutCapture out;
    EXPECT_FALSE(packer::flow_open(log, flow, "x/n.dlo")) << kind;
    EXPECT_EQ(out.take(), c.log) << kind;
  }
}

TEST_F(FlowFilePosixTest, ALinkedFlowFileIsUsed) {
  write_file("real.dlo", "#a\r\n");
  std::filesystem::create_symlink("real.dlo", "n.dlo");
  packer::FlowFile flow;
  ASSERT_TRUE(packer::flow_open(log_, flow, "n.dlo"));
  EXPECT_TRUE(packer::flow_append(log_, flow, '^', "b").ok());
  EXPECT_EQ(read_file("real.dlo"), "#a\r\n^b\r\n");
}

}  // namespace
