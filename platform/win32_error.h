// Turning the native errors of the Win32 layer into the layer's results, in
// one place. Included by the *_win32.cpp files only.
#pragma once

#include <windows.h>

#include "platform/status.h"

namespace platform {

// The status for the Win32 error `error` (ERROR_SUCCESS is success): every
// "no such name" error is NotFound, a name that exists Exists, a sharing
// violation LostRace, any other Other. Its code is the errno value the C
// runtime gives the error: ENOENT for every "no such name", EACCES for
// every refusal, EINVAL for an error without a counterpart.
Status status_from_win32(DWORD error);

// status_from_win32(GetLastError()).
Status last_error();

}  // namespace platform
