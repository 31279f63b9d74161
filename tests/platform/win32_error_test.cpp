#include "platform/win32_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::Outcome;

// What callers branch on, and the error number the C runtime gives each
// error, which the programs' messages show.
TEST(Win32ErrorTest, NativeErrorsBecomeOutcomesAndErrorNumbers) {
  struct Case {
    DWORD error;
    Outcome outcome;
    int code;
  } cases[] = {
      {ERROR_SUCCESS, Outcome::Ok, 0},
      {ERROR_FILE_EXISTS, Outcome::Exists, EEXIST},
      {ERROR_ALREADY_EXISTS, Outcome::Exists, EEXIST},
      // Every way a path can fail to lead to a name is "not found".
      {ERROR_FILE_NOT_FOUND, Outcome::NotFound, ENOENT},
      {ERROR_PATH_NOT_FOUND, Outcome::NotFound, ENOENT},
      {ERROR_INVALID_DRIVE, Outcome::NotFound, ENOENT},
      {ERROR_NO_MORE_FILES, Outcome::NotFound, ENOENT},
      {ERROR_BAD_NETPATH, Outcome::NotFound, ENOENT},
      {ERROR_BAD_NET_NAME, Outcome::NotFound, ENOENT},
      {ERROR_BAD_PATHNAME, Outcome::NotFound, ENOENT},
      {ERROR_FILENAME_EXCED_RANGE, Outcome::NotFound, ENOENT},
      // Another program has the file at this moment.
      {ERROR_SHARING_VIOLATION, Outcome::LostRace, EACCES},
      {ERROR_ACCESS_DENIED, Outcome::Other, EACCES},
      {ERROR_LOCK_VIOLATION, Outcome::Other, EACCES},
      {ERROR_DELETE_PENDING, Outcome::Other, EACCES},
      {ERROR_NOT_ENOUGH_MEMORY, Outcome::Other, ENOMEM},
      {ERROR_DISK_FULL, Outcome::Other, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, Outcome::Other, ENOSPC},
      {ERROR_DIR_NOT_EMPTY, Outcome::Other, ENOTEMPTY},
      {ERROR_NOT_SAME_DEVICE, Outcome::Other, EXDEV},
      {ERROR_DIRECTORY, Outcome::Other, ENOTDIR},
      {ERROR_BAD_EXE_FORMAT, Outcome::Other, ENOEXEC},
      {ERROR_TOO_MANY_OPEN_FILES, Outcome::Other, EMFILE},
      {ERROR_INVALID_HANDLE, Outcome::Other, EBADF},
      {ERROR_BROKEN_PIPE, Outcome::Other, EPIPE},
      {ERROR_BUFFER_OVERFLOW, Outcome::Other, ENAMETOOLONG},
      {ERROR_WRITE_FAULT, Outcome::Other, EIO},
      // An error without a counterpart.
      {ERROR_INVALID_FUNCTION, Outcome::Other, EINVAL},
  };
  for (const Case& c : cases) {
    platform::Status status = platform::status_from_win32(c.error);
    EXPECT_EQ(status.outcome, c.outcome) << c.error;
    EXPECT_EQ(status.code, c.code) << c.error;
  }
}

}  // namespace
