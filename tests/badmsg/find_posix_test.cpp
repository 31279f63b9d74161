#include "badmsg/find.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/badmsg/find_fixture.h"
#include "tests/support/files.h"

namespace {

using testing_support::write_file;

// Where POSIX shows through: links.
class FindPosixTest : public badmsg_testing::FindTest {};

// A link is an entry like any other, whether or not it leads anywhere.
TEST_F(FindPosixTest, FindsLinksDanglingOrNot) {
  std::filesystem::create_directory("bad");
  write_file("bad/1.MSG", "");
  std::filesystem::create_symlink("nowhere", "bad/gone.msg");
  std::filesystem::create_symlink("1.MSG", "bad/link.Msg");
  const std::map<std::string, int> expected = {
      {"1.MSG", 1}, {"gone.msg", 1}, {"link.Msg", 1}};
  EXPECT_EQ(found("bad/*.MSG"), expected);
}

}  // namespace
