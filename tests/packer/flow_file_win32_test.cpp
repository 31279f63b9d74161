#include "packer/flow_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/packer/flow_file_fixture.h"
#include "tests/support/files.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Where Windows shows through: devices, and names that ignore letter case.
class FlowFileWin32Test : public packer_testing::FlowFileTest {};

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
    EXPECT_EQ(refused(c.path), c.log) << kind;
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
