#include "tests/support/background.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

#include <windows.h>

#include "tests/support/files.h"
#include "tests/support/win32_start.h"

namespace testing_support {

namespace {

// A console event sent to a program reaches every process attached to its
// console, this one too while it sends: it must not end us.
BOOL WINAPI ignore_console_event(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

std::mutex g_console_lock;

HANDLE handle_of(std::intptr_t process) {
  return reinterpret_cast<HANDLE>(process);
}

HANDLE create_output(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Background::~Background() {
  if (process_ == 0) return;
  if (!ended_) {
    ::TerminateProcess(handle_of(process_), 1);
    reap(true);
  }
  ::CloseHandle(handle_of(process_));
}

bool Background::start(
    const std::string& program, const std::vector<std::string>& argv,
    const std::string& out_path, const std::string& err_path,
    const std::vector<int>& /*blocked: no such thing here*/) {
  HANDLE out = nullptr, out_reader = nullptr;
  if (out_path.empty()) {
    if (!::CreatePipe(&out_reader, &out, nullptr, 0)) {
      ADD_FAILURE() << "cannot make a pipe: error " << ::GetLastError();
      return false;
    }
    // Nobody reads it: the program writes into a pipe without a reader.
    ::CloseHandle(out_reader);
  } else {
    out = create_output(out_path);
  }
  HANDLE err = create_output(err_path);
  HANDLE in = open_null_input();

  ChildStart child;
  child.program = program;
  child.command_line = quoted_command_line(argv);
  child.input = in;
  child.output = out;
  child.error = err;
  // A console of its own, so that a console event can be sent to it (and
  // to the programs it starts) alone.
  child.flags = CREATE_NEW_CONSOLE;
  PROCESS_INFORMATION info{};
  DWORD error = start_child(child, info);
  for (HANDLE h : {in, out, err})
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << program << ": error " << error;
    return false;
  }
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  return true;
}

bool Background::reap(bool block) {
  if (ended_) return true;
  if (::WaitForSingleObject(handle_of(process_), block ? INFINITE : 0) !=
      WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  ::GetExitCodeProcess(handle_of(process_), &code);
  exit_code_ = static_cast<int>(code);
  ended_ = true;
  return true;
}

bool Background::signal(int signal_number) {
  if (process_ == 0 || reap(false)) return false;
  DWORD event;
  if (signal_number == SIGINT)
    event = CTRL_C_EVENT;
  else if (signal_number == SIGBREAK)
    event = CTRL_BREAK_EVENT;
  else
    return false;
  std::lock_guard<std::mutex> lock(g_console_lock);
  static const bool ignoring =
      ::SetConsoleCtrlHandler(ignore_console_event, TRUE) != 0;
  if (!ignoring) return false;
  ::FreeConsole();
  if (!::AttachConsole(::GetProcessId(handle_of(process_)))) return false;
  bool sent = ::GenerateConsoleCtrlEvent(event, 0) != 0;
  ::FreeConsole();
  return sent;
}

bool Background::wait_for_file(const std::string& path) {
  for (;;) {
    if (exists(path)) return true;
    if (process_ == 0 || reap(false)) return exists(path);
    ::Sleep(1);
  }
}

int Background::wait() {
  if (process_ != 0) reap(true);
  return exit_code_;
}

}  // namespace testing_support
