/*
 * Maps Win32 error codes to the layer's Status. errno_from_win32 picks the errno code and
 * status_from_win32 picks the outcome; both use is_not_found for the group of missing-name codes.
 */
#include "platform/win32_error.h"

#include <cerrno>

namespace platform {

namespace {

// Errors that say there is no such name: the name itself, its directory,
// its drive or its network share is missing, or the path cannot lead
// anywhere.
bool is_not_found(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    // A search that yields no more names counts as a missing name too.
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

// The errno value the C runtime gives a Win32 error, for messages.
int errno_from_win32(DWORD error) {
  // Missing-name codes are settled here first and never reach the switch.
  if (is_not_found(error)) return ENOENT;
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_WRITE_PROTECT:
    case ERROR_DRIVE_LOCKED:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MARKED_INVALID:
      return ENOEXEC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_SEEK:
      return EIO;
    // EINVAL for every code not listed above.
    default:
      return EINVAL;
  }
}

}  // namespace

Status status_from_win32(DWORD error) {
  Status status;
  status.code = errno_from_win32(error);
  // The outcome is chosen apart from the code: ERROR_SHARING_VIOLATION gives code EACCES with
  // outcome LostRace, ERROR_ALREADY_EXISTS gives EEXIST with Exists, and ERROR_ACCESS_DENIED gives
  // EACCES with Other.
  if (error == ERROR_SUCCESS)
    status.outcome = Outcome::Ok;
  else if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
    status.outcome = Outcome::Exists;
  else if (is_not_found(error))
    status.outcome = Outcome::NotFound;
  else if (error == ERROR_SHARING_VIOLATION)
    status.outcome = Outcome::LostRace;
  else
    status.outcome = Outcome::Other;
  return status;
}

// GetLastError holds the calling thread's last failure, so this must run before any other Win32
// call that could set it.
Status last_error() { return status_from_win32(::GetLastError()); }

}  // namespace platform
