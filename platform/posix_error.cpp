#include "platform/posix_error.h"

#include <cerrno>

namespace platform {

namespace {

// Errors that say there is no such name: the name itself is missing, a
// directory of its path is missing or is no directory, or the path cannot
// lead anywhere.
bool is_not_found(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ||
         error == ELOOP;
}

}  // namespace

Status status_from_errno(int error) {
  Status status;
  status.code = error;
  if (error == 0)
    status.outcome = Outcome::Ok;
  else if (error == EEXIST)
    status.outcome = Outcome::Exists;
  else if (is_not_found(error))
    status.outcome = Outcome::NotFound;
  else
    status.outcome = Outcome::Other;
  return status;
}

Status last_error() { return status_from_errno(errno); }

}  // namespace platform
