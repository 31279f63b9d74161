#include "platform/posix_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::Outcome;

TEST(PosixErrorTest, ErrnoValuesBecomeOutcomes) {
  struct Case {
    int error;
    Outcome outcome;
  } cases[] = {
      {0, Outcome::Ok},
      {EEXIST, Outcome::Exists},
      // Every way a path can fail to lead to a name is "not found".
      {ENOENT, Outcome::NotFound},
      {ENOTDIR, Outcome::NotFound},
      {ENAMETOOLONG, Outcome::NotFound},
      {ELOOP, Outcome::NotFound},
      // A refusal is no "not found": the name may well be there.
      {EACCES, Outcome::Other},
      {EPERM, Outcome::Other},
      {EBUSY, Outcome::Other},
      {ENOSPC, Outcome::Other},
      {EISDIR, Outcome::Other},
  };
  for (const Case& c : cases) {
    platform::Status status = platform::status_from_errno(c.error);
    EXPECT_EQ(status.outcome, c.outcome) << c.error;
    EXPECT_EQ(status.code, c.error) << c.error;
    EXPECT_EQ(status.ok(), c.error == 0) << c.error;
  }
}

TEST(PosixErrorTest, ErrorTextIsTheSystemsText) {
  EXPECT_EQ(platform::error_text(platform::status_from_errno(ENOSPC)),
            "No space left on device");
  EXPECT_EQ(platform::error_text(platform::status_from_errno(ENOENT)),
            "No such file or directory");
}

}  // namespace
