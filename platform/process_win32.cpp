#include "platform/process.h"

#include <csignal>
#include <vector>

#include <windows.h>

#include "platform/signals_win32.h"
#include "platform/text_stream.h"
#include "platform/win32_error.h"

namespace platform {

const char* const kDefaultMoveCommand = "move /Y";

namespace {

StartStatus classify_start_error(DWORD error) {
  if (status_from_win32(error).outcome == Outcome::NotFound)
    return StartStatus::NotFound;
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return StartStatus::NotExecutable;
    default:
      return StartStatus::Failed;
  }
}

ProcessResult failure(DWORD error) {
  ProcessResult result;
  result.status = classify_start_error(error);
  result.error = status_from_win32(error);
  return result;
}

}  // namespace

ProcessResult run_process(const std::string& path,
                          const std::string& command_line) {
  // What this process wrote must come before the program's own output.
  flush_all_streams();

  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Inheritance on, no creation flags: the program shares our console and
  // standard handles. The files the layer opens are not inheritable, so
  // none of them reaches it. A .bat or .cmd file is handed over as it is;
  // the system starts its interpreter.
  if (!::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &info))
    return failure(::GetLastError());
  ::CloseHandle(info.hThread);

  set_waited_child(info.hProcess);
  DWORD exit_code = 0;
  bool ended =
      ::WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
      ::GetExitCodeProcess(info.hProcess, &exit_code);
  DWORD error = ended ? ERROR_SUCCESS : ::GetLastError();
  set_waited_child(nullptr);
  ::CloseHandle(info.hProcess);
  if (!ended) {
    ProcessResult result;
    result.status = StartStatus::Failed;
    result.error = status_from_win32(error);
    return result;
  }
  ProcessResult result;
  result.status = StartStatus::Exited;
  result.exit_code = static_cast<int>(exit_code);
  // The program shares our console, and a console event reaches each
  // process on a thread of its own, in no set order. A program that Ctrl+C
  // ended tells so by its exit code before our own handler may have run:
  // the stop is ours as well, and no further request may start.
  if (exit_code == STATUS_CONTROL_C_EXIT) {
    note_stop_signal(SIGINT);
    result.signaled = true;
  }
  // A program that saw the stop may have ended part-way with any exit
  // code, even 0 (wine's default handler exits so). It counts as ended by
  // the stop, as on POSIX the program that the passed SIGTERM ended.
  if (child_stopped()) result.exit_code = kStoppedChildExitCode;
  return result;
}

bool get_environment(const char* name, std::string& value) {
  DWORD size = ::GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  DWORD length = ::GetEnvironmentVariableA(name, buffer.data(), size);
  if (length >= size) return false;
  value.assign(buffer.data(), length);
  return true;
}

}  // namespace platform
