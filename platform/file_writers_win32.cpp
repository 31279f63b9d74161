#include "platform/file_writers.h"

#include <windows.h>

namespace platform {

Writers file_writers(const std::string& path) {
  // Sharing read and delete access but not write access: the open fails
  // while another handle may write the file.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return Writers::None;
  }
  if (::GetLastError() == ERROR_SHARING_VIOLATION) return Writers::Some;
  return Writers::Unknown;
}

}  // namespace platform
