#include "platform/file_writers.h"

#include <windows.h>

#include "platform/win32_error.h"

namespace platform {

Writers file_writers(const std::string& path, int& error) {
  error = 0;
  // Sharing read and delete access but not write access: the open fails
  // while another handle may write the file.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return Writers::None;
  }
  DWORD native = ::GetLastError();
  if (native == ERROR_SHARING_VIOLATION) return Writers::Some;
  error = errno_from_win32(native);
  return Writers::Unknown;
}

}  // namespace platform
