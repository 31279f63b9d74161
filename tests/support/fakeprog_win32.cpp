/*
 * Answers fakeprog's OS questions on Windows: it finds inherited handles by volume and file index,
 * fills a disk, and maps console stops and signals to exit codes; the descriptor and signal
 * listings and killing the parent fail.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "tests/support/fakeprog_os.h"

namespace fakeprog {

namespace {

// True only for a disk file whose volume serial and file index, which together identify it, could
// be read.
bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileType(h) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(h, &info) != 0;
}

}  // namespace

bool write_descriptors(const std::string&) { return false; }

bool write_handle_check(const std::string& option) {
  std::size_t comma = option.find(',');
  if (comma == std::string::npos) return false;
  std::string path = option.substr(0, comma);
  // Opens PATH with no access, only to learn its identity; backup semantics let a directory open
  // too.
  HANDLE file = ::CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION wanted;
  bool ok = identity(file, wanted);
  // Handle values are multiples of 4 from 4 on; an inherited handle keeps
  // the value it had in the parent, which has few.
  bool held = false;
  // Tries each value from 4 to 65532, skipping the handle just opened, until one names the same
  // file.
  for (std::intptr_t value = 4; ok && !held && value < 65536; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    BY_HANDLE_FILE_INFORMATION info;
    held = h != file && identity(h, info) &&
           info.dwVolumeSerialNumber == wanted.dwVolumeSerialNumber &&
           info.nFileIndexHigh == wanted.nFileIndexHigh &&
           info.nFileIndexLow == wanted.nFileIndexLow;
  }
  ::CloseHandle(file);
  // The answer is written even when PATH could not be identified, but the result is then false.
  std::ofstream out(option.substr(comma + 1),
                    std::ios::binary | std::ios::trunc);
  out << (held ? "held\n" : "not held\n");
  return ok && out.good();
}

bool write_signal_lines(const std::string&) { return false; }

bool print_line(const std::string& text) {
  // Binary, or the C runtime would write CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  std::string line = text + "\n";
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
         std::fflush(stdout) == 0;
}

bool fill(const std::string& path) {
  HANDLE h =
      ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  static const char zeros[4096] = {};
  DWORD chunk = sizeof zeros;
  while (chunk > 0) {
    DWORD put = 0;
    if (!::WriteFile(h, zeros, chunk, &put, nullptr)) {
      DWORD error = ::GetLastError();
      // Both codes mean no space left; halving goes on until a one-byte write is refused.
      if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) break;
      chunk /= 2;
    }
  }
  return ::CloseHandle(h) && chunk == 0;
}

namespace {

// Any console event other than Ctrl+C, such as Ctrl+Break or a close, exits with 1.
BOOL WINAPI on_console_event(DWORD event) {
  ::ExitProcess(event == CTRL_C_EVENT ? STATUS_CONTROL_C_EXIT : 1);
  return TRUE;
}

}  // namespace

void stop_as_the_system_does() {
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool kill_parent() { return false; }

// Exit code 128+N, as shells report a death by signal: N=9 gives 137.
void end_by_signal(int signal_number) {
  ::TerminateProcess(::GetCurrentProcess(),
                     static_cast<UINT>(128 + signal_number));
}

}  // namespace fakeprog
