#include "badmsg/write_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "badmsg/exit_codes.h"
#include "tests/badmsg/write_message_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace badmsg_testing {
extern const int kFileInThePathError = ENOENT;
}  // namespace badmsg_testing

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Where Windows shows through: names that ignore letter case.
class WriteMessageWin32Test : public badmsg_testing::WriteMessageTest {};

// The scan ignores letter case, as the system's own search does, and so
// does a name already taken: 1.msg is 1.MSG.
TEST_F(WriteMessageWin32Test, TakenNamesInEitherCase) {
  write_file("bad/1.msg", "another writer's message");
  write_file("bad/2.Msg", "and another");
  std::string out;
  EXPECT_EQ(write(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file("bad/1.MSG"), "another writer's message");
  EXPECT_EQ(read_file("bad/2.MSG"), "and another");
  EXPECT_EQ(read_file("bad/3.MSG").substr(0, 6), "Dunmoc");
  testing_support::StdoutCapture capture;
  EXPECT_EQ(badmsg::write_message_file(settings_, 1), badmsg::kExitDone);
  EXPECT_EQ(capture.take(), "");
  EXPECT_EQ(read_file("bad/4.MSG").substr(0, 6), "Dunmoc");
}

}  // namespace
