// Turning errno values into the layer's results, in one place. Included by
// the *_posix.cpp files only.
#pragma once

#include "platform/status.h"

namespace platform {

// The status for the errno value `error` (0 is success): every "no such
// name" error is NotFound, EEXIST is Exists, any other is Other.
Status status_from_errno(int error);

// status_from_errno(errno).
Status last_error();

}  // namespace platform
