#include "platform/file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/win32_error.h"

// The C runtime must hand the programs their command line as typed: a
// pattern such as "*.MSG" given to a program is not ours to expand into
// file names. Every program links this file, as the text streams use File.
extern "C" {
int _dowildcard = 0;
}

namespace platform {

namespace {

// Other programs of the node (the mailer, the tosser, an editor) may read,
// write or delete our files while we hold them open, and we theirs.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// standard_output() holds this mark instead of a handle: the handle is
// asked for at each use, so that standard output redirected later in the
// process (SetStdHandle) is followed, as descriptor 1 is on POSIX.
constexpr std::intptr_t kStandardOutput = 0;

HANDLE native(std::intptr_t handle) {
  if (handle == kStandardOutput) return ::GetStdHandle(STD_OUTPUT_HANDLE);
  return reinterpret_cast<HANDLE>(handle);
}

struct OpenFlags {
  DWORD access;
  DWORD disposition;
  bool append;
};

OpenFlags open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return {GENERIC_READ, OPEN_EXISTING, false};
    case OpenMode::ReadWriteCreate:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false};
    case OpenMode::Append:
      // Without FILE_WRITE_DATA the system itself puts every write at the
      // end; a seek to the end and a write would race with the tosser.
      return {FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
              OPEN_ALWAYS, true};
    case OpenMode::CreateNew:
      return {GENERIC_WRITE, CREATE_NEW, false};
    case OpenMode::Truncate:
      return {GENERIC_WRITE, CREATE_ALWAYS, false};
    case OpenMode::ReadAppendNoWait:
      // FILE_WRITE_DATA as well, for truncate(); the writes still go to
      // the end, by their offset. Opening a file never waits on Windows.
      return {GENERIC_READ | FILE_WRITE_DATA | FILE_APPEND_DATA, OPEN_ALWAYS,
              true};
  }
  return {GENERIC_READ, OPEN_EXISTING, false};
}

HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  // No security attributes: the handle is not inherited by started
  // programs.
  return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition,
                       flags, nullptr);
}

// The identity of an existing file or directory, for same_file.
bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = open_handle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

// The system's own form of `path` (\??\C:\dir\name), which a rename
// through a handle takes; empty on failure.
std::wstring nt_path(const std::string& path) {
  int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  DWORD full_length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full_length == 0) return {};
  std::wstring full(full_length, L'\0');
  full_length =
      ::GetFullPathNameW(wide.c_str(), full_length, full.data(), nullptr);
  if (full_length == 0 || full_length >= full.size()) return {};
  full.resize(full_length);
  // A path already in the system's form (\\?\C:\dir) keeps its path; a
  // share's path (\\host\share) is \??\UNC\host\share.
  if (full.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + full.substr(4);
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Copies what is left of `in` to `out`.
Status copy_through_buffer(HANDLE in, HANDLE out) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr))
      return last_error();
    if (got == 0) return {};
    DWORD put = 0;
    if (!::WriteFile(out, buffer, got, &put, nullptr)) return last_error();
    if (put != got) return status_from_win32(ERROR_DISK_FULL);
  }
}

}  // namespace

const char kPathSeparator = '\\';
const std::size_t kMaxPathLength = MAX_PATH;

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

std::size_t find_last_separator(std::string_view path) {
  return path.find_last_of("\\/");
}

FileStatus file_status(const std::string& path) {
  FileStatus result;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    result.error = last_error();
    return result;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    result.kind = FileKind::Directory;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    result.kind = FileKind::Other;
  } else {
    result.kind = FileKind::Regular;
    result.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  // A file made by a copy keeps the time it was written, so the later of
  // the two times tells when it arrived here.
  auto ticks = [](const FILETIME& time) {
    return static_cast<std::int64_t>(
        (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  };
  result.changed =
      std::max(ticks(data.ftCreationTime), ticks(data.ftLastWriteTime));
  return result;
}

bool file_exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status file_delete(const std::string& path) {
  return ::DeleteFileA(path.c_str()) ? Status{} : last_error();
}

bool same_file(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return file_identity(a, ia) && file_identity(b, ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

Status file_rename_noreplace(const std::string& from, const std::string& to) {
  // MoveFileEx opens the file and then renames what it opened. Two takers
  // of a busy flag share one temporary name: the second could open the
  // file just before the first renames it into place, rename it once more
  // onto the name it already has, and both would hold the flag. Renamed
  // through a handle that lets no one else open it for renaming, the file
  // is moved by one taker alone; readers and writers may still have it. The
  // other taker's open fails with a sharing violation: it lost the race.
  HANDLE h = ::CreateFileA(from.c_str(), DELETE | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::wstring target = nt_path(to);
  Status status;
  if (target.empty()) {
    status = last_error();
  } else {
    // FileName is the record's last member: the record is made long enough
    // to hold the whole name there.
    std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    // No replacing: a name that exists, in any letter case, fails.
    if (!::SetFileInformationByHandle(h, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())))
      status = last_error();
  }
  ::CloseHandle(h);
  return status;
}

Status file_rename_replace(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? Status{}
             : last_error();
}

Status file_move(const std::string& from, const std::string& to) {
  // The system copies across volumes and deletes the source only once the
  // copy is whole.
  return ::MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)
             ? Status{}
             : last_error();
}

Status file_copy_new(const std::string& from, const std::string& to) {
  // A plain copy of the bytes works on every file system, FAT included,
  // and copies no attributes: a read-only bundle gives a snapshot that can
  // be deleted.
  HANDLE in = open_handle(from, GENERIC_READ, OPEN_EXISTING);
  if (in == INVALID_HANDLE_VALUE) return last_error();
  HANDLE out = open_handle(to, GENERIC_WRITE, CREATE_NEW);
  if (out == INVALID_HANDLE_VALUE) {
    Status status = last_error();
    ::CloseHandle(in);
    return status;
  }
  Status status = copy_through_buffer(in, out);
  if (!::CloseHandle(out) && status.ok()) status = last_error();
  ::CloseHandle(in);
  if (!status.ok()) ::DeleteFileA(to.c_str());
  return status;
}

DurableSet::~DurableSet() = default;

void DurableSet::add(const std::string& path) {
  for (const std::string& known : paths_)
    if (known == path) return;
  paths_.push_back(path);
}

Status DurableSet::sync(std::string& failed_path) {
  Status first;
  for (const std::string& path : paths_) {
    // Flushing needs write access; a file that is gone needs nothing.
    HANDLE h = open_handle(path, GENERIC_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) continue;
    if (!::FlushFileBuffers(h) && first.ok()) {
      first = last_error();
      failed_path = path;
    }
    ::CloseHandle(h);
  }
  paths_.clear();
  return first;
}

Status file_create_durable(const std::string& path, std::string_view data) {
  // Written and flushed under a name of this process's own, then renamed
  // without replacing: the name never shows a part-written file.
  const std::string temp = path + "." + std::to_string(::GetCurrentProcessId());
  HANDLE h = open_handle(temp, GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  Status status;
  DWORD put = 0;
  if (!::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put,
                   nullptr))
    status = last_error();
  else if (put != data.size())
    status = status_from_win32(ERROR_DISK_FULL);
  else if (!::FlushFileBuffers(h))
    status = last_error();
  ::CloseHandle(h);
  if (status.ok() &&
      !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
    status = last_error();
  if (!status.ok()) ::DeleteFileA(temp.c_str());
  return status;
}

Status file_create_exclusive(const std::string& path) {
  HANDLE h = open_handle(path, GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return ::CloseHandle(h) ? Status{} : last_error();
}

File File::standard_output() {
  File out;
  out.handle_ = kStandardOutput;
  out.owned_ = false;
  return out;
}

Status File::open(const std::string& path, OpenMode mode) {
  close();
  OpenFlags flags = open_flags(mode);
  HANDLE h = open_handle(path, flags.access, flags.disposition);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  handle_ = reinterpret_cast<std::intptr_t>(h);
  owned_ = true;
  append_ = flags.append;
  return {};
}

Status File::read(void* data, std::size_t count, std::size_t& done) {
  done = 0;
  DWORD got = 0;
  DWORD want = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  if (!::ReadFile(native(handle_), data, want, &got, nullptr)) {
    // The writing end of a pipe closed: the end of the data.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return {};
    return last_error();
  }
  done = got;
  return {};
}

Status File::read_at(std::uint64_t offset, void* data, std::size_t count,
                     std::size_t& done) {
  done = 0;
  HANDLE h = native(handle_);
  // A read at an offset moves the position of a synchronous handle; the
  // caller's position is put back afterwards.
  LARGE_INTEGER zero{}, position{};
  if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT))
    return last_error();
  char* out = static_cast<char*>(data);
  Status status;
  while (done < count) {
    std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    std::size_t left = count - done;
    DWORD want = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(h, out + done, want, &got, &where)) {
      if (::GetLastError() != ERROR_HANDLE_EOF) status = last_error();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  if (!::SetFilePointerEx(h, position, nullptr, FILE_BEGIN) && status.ok())
    status = last_error();
  return status;
}

Status File::write(const void* data, std::size_t count) {
  HANDLE h = native(handle_);
  const char* in = static_cast<const char*>(data);
  while (count > 0) {
    DWORD want = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
    DWORD put = 0;
    BOOL ok;
    if (append_) {
      // Both halves of the offset all ones: at the end of the file, as
      // the system finds it at the moment of this write.
      OVERLAPPED at_end{};
      at_end.Offset = 0xFFFFFFFF;
      at_end.OffsetHigh = 0xFFFFFFFF;
      ok = ::WriteFile(h, in, want, &put, &at_end);
    } else {
      ok = ::WriteFile(h, in, want, &put, nullptr);
    }
    if (!ok) return last_error();
    if (put == 0) return status_from_win32(ERROR_DISK_FULL);
    in += put;
    count -= put;
  }
  return {};
}

Status File::size(std::uint64_t& result) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(native(handle_), &size)) return last_error();
  result = static_cast<std::uint64_t>(size.QuadPart);
  return {};
}

Status File::kind(FileKind& result) {
  HANDLE h = native(handle_);
  DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
    return last_error();
  if (type != FILE_TYPE_DISK) {
    result = FileKind::Other;  // a console, a printer port, a pipe
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return last_error();
  result = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
               ? FileKind::Directory
               : FileKind::Regular;
  return {};
}

Status File::truncate(std::uint64_t length) {
  HANDLE h = native(handle_);
  LARGE_INTEGER zero{}, position{}, end{};
  if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT))
    return last_error();
  end.QuadPart = static_cast<LONGLONG>(length);
  Status status;
  if (!::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(h))
    status = last_error();
  if (position.QuadPart > end.QuadPart) position = end;
  ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return status;
}

Status File::sync() {
  return ::FlushFileBuffers(native(handle_)) ? Status{} : last_error();
}

Status File::close() {
  if (handle_ < 0) return {};
  Status status;
  if (owned_ && !::CloseHandle(native(handle_))) status = last_error();
  handle_ = -1;
  return status;
}

}  // namespace platform
