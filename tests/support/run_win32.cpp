#include "tests/support/run.h"

#include <cstdlib>
#include <thread>

#include <windows.h>

#include "tests/support/win32_start.h"

namespace testing_support {

const char kProgramSuffix[] = ".exe";

void set_environment(const std::string& name,
                     const std::optional<std::string>& value) {
  // Through the C runtime, which keeps its own copy for getenv and sets
  // the process's environment as well; "NAME=" removes the variable.
  std::string entry = name + "=" + value.value_or("");
  _putenv(entry.c_str());
}

namespace {

// Reads a pipe to its end.
void drain(HANDLE pipe, std::string& sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    sink.append(buffer, got);
  ::CloseHandle(pipe);
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& argv,
              const std::string& dir, const std::vector<std::string>& env) {
  RunResult result;
  HANDLE out_read = nullptr, out_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) return result;
  if (!::CreatePipe(&err_read, &err_write, nullptr, 0)) {
    ::CloseHandle(out_read);
    ::CloseHandle(out_write);
    return result;
  }
  HANDLE in = open_null_input();

  ChildStart start;
  start.program = program;
  start.command_line = quoted_command_line(argv);
  start.dir = dir;
  start.environment = merged_environment(env);
  start.input = in;
  start.output = out_write;
  start.error = err_write;
  PROCESS_INFORMATION info{};
  DWORD error = start_child(start, info);
  ::CloseHandle(in);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (error != 0) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    result.err = "cannot start " + program + ": error " + std::to_string(error);
    return result;
  }
  // Both pipes are read at once, so a child that fills one of them never
  // blocks while we wait on the other.
  std::thread err_reader(drain, err_read, std::ref(result.err));
  drain(out_read, result.out);
  err_reader.join();
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(info.hProcess, &code))
    result.exit_code = static_cast<int>(code);
  ::CloseHandle(info.hProcess);
  return result;
}

}  // namespace testing_support
