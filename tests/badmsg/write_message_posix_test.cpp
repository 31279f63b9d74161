#include "badmsg/write_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "badmsg/exit_codes.h"
#include "tests/badmsg/write_message_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace badmsg_testing {
extern const int kFileInThePathError = ENOTDIR;
}  // namespace badmsg_testing

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// Where POSIX shows through: a disk that fills.
class WriteMessagePosixTest : public badmsg_testing::WriteMessageTest {};

// A disk that fills while the message is written: a file size limit lets
// the first bytes through and fails the rest, as a full disk does. It runs
// in a child process, so the limit ends with it.
TEST_F(WriteMessagePosixTest, AMessageCutShortIsDeleted) {
  settings_.bad_area_dir = "bad";
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{badmsg::kHeaderSize}}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end
      struct rlimit size_limit = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &size_limit);
      std::fclose(stdout);
      ::_exit(badmsg::write_message_file(settings_, 7));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << limit;
    EXPECT_EQ(WEXITSTATUS(status), badmsg::kExitWriteFailed) << limit;
    EXPECT_FALSE(exists("bad/7.MSG")) << limit;
  }
}

}  // namespace
