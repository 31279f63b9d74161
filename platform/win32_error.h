// Turning the native errors of the Win32 layer into the layer's error
// numbers, in one place. Included by the *_win32.cpp files only.
#pragma once

#include <windows.h>

namespace platform {

// The error number (an errno value, as file.h promises) for the Win32
// error `error`, the way the C runtime sorts them: every "no such name"
// error is ENOENT, every refusal EACCES. An error without a counterpart is
// EINVAL.
int errno_from_win32(DWORD error);

// errno_from_win32(GetLastError()).
int last_error();

}  // namespace platform
