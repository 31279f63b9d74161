#include "packer/request.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/packer/request_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using request_testing::Words;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// The fixture of every OS, for the tests of POSIX file names.
class RequestPosixTest : public request_testing::RequestTest {};

// The names of one letter case are other files than those of the other:
// a packet whose name has the extension in the other case than the
// flavour asks for is a packet sent unpacked.
TEST_F(RequestPosixTest, UnpackedPacketIsMovedUnderTheBusyFlag) {
  write_file("in/p.OUT", "raw");
  EXPECT_EQ(request({"pelgrin", "in/p", "out/n", "out/n.OUT", "d"}), "");
  EXPECT_EQ(read_file("move.log"), "in/p.OUT|out/n.OUT\n");
  EXPECT_EQ(read_file("out/n.OUT"), "raw");
  EXPECT_EQ(read_file("out/n.dlo"), "#out/n.OUT\r\n");
  EXPECT_FALSE(exists("arc.log"));
  EXPECT_EQ(testing_support::list_dir("out"), (Words{"n.OUT", "n.dlo"}));
}

TEST_F(RequestPosixTest, AMoveOnlyRequestWhoseMoveFailsGoesToTheErrorFile) {
  write_file("in/p.OUT", "packet");
  run_.settings.move_command = "fakeprog --exit=1";
  EXPECT_EQ(request({"p", "in/p", "out/n", "out/n.OUT", "d"}),
            "pelgrin: Can't move file in/p.OUT to out/n.OUT\r\n");
  EXPECT_EQ(read_file("e"), "p in/p out/n out/n.OUT d \r\n");
  for (const char* side : {"S", "s", "E"}) EXPECT_FALSE(exists(side)) << side;
  EXPECT_EQ(read_file("in/p.OUT"), "packet");
  EXPECT_EQ(testing_support::list_dir("out"), Words{});
}

}  // namespace
