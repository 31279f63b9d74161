/*
 * Reads a small file whole on Windows with the volume serial number, file index and last write
 * time from GetFileInformationByHandle, all through one handle. Its own failures carry EINVAL or
 * EFBIG under Outcome::Other; system errors come from last_error.
 */
#include "platform/file_stamp.h"

#include <cerrno>

#include <windows.h>

#include "platform/win32_error.h"

namespace platform {

namespace {

// File times count 100-nanosecond steps.
constexpr std::int64_t kTicksPerSecond = 10000000;

std::int64_t ticks(const FILETIME& time) {
  // Joins the two 32-bit halves into one 64-bit count.
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
      time.dwLowDateTime);
}

Status read_open_file(HANDLE file, std::size_t limit, FileStamp& result) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return last_error();
  // Only directories are refused here; any other file that opens counts as regular.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {Outcome::Other, EINVAL};
  std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                       info.nFileSizeLow;
  // size > limit, so a file of exactly `limit` bytes is read.
  if (size > limit) return {Outcome::Other, EFBIG};
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  result.volume = info.dwVolumeSerialNumber;
  result.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                 info.nFileIndexLow;
  result.modified = ticks(info.ftLastWriteTime);
  // Ticks divided by 10^7 give whole seconds, truncated: 25000000 ticks give 2.
  result.age_seconds = (ticks(now) - result.modified) / kTicksPerSecond;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr))
      return last_error();
    // ReadFile succeeding with 0 bytes marks the end.
    if (got == 0) return {};
    result.content.append(buffer, got);
    // Checked again while reading, for a file that grew after its size was read.
    if (result.content.size() > limit) return {Outcome::Other, EFBIG};
  }
}

}  // namespace

Status read_file_stamp(const std::string& path, std::size_t limit,
                       FileStamp& result) {
  result = FileStamp();
  // Shared in every way, as the layer opens its files: the flag's holder
  // may delete it meanwhile.
  HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Status error = last_error();
    // A directory cannot be opened as a file: it is not regular.
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    // CreateFileA without FILE_FLAG_BACKUP_SEMANTICS fails on a directory; the attributes tell
    // that case apart so it gets EINVAL, as the POSIX side gives.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return {Outcome::Other, EINVAL};
    return error;
  }
  Status error = read_open_file(file, limit, result);
  ::CloseHandle(file);
  return error;
}

}  // namespace platform
