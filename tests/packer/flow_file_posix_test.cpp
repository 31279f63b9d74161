#include "packer/flow_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "tests/packer/flow_file_fixture.h"
#include "tests/support/files.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Where POSIX shows through: FIFOs and links.
class FlowFilePosixTest : public packer_testing::FlowFileTest {};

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
    EXPECT_EQ(refused("x/n.dlo"), c.log) << kind;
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
