/*
 * Builds what CreateProcessA needs and starts a child: a quoted command line, a merged environment
 * block and a NUL input handle. start_child serializes starts under one lock shared by the
 * process. It makes the three standard handles inheritable only around CreateProcessA, clearing
 * the flag again whether or not the start succeeded.
 */
#include "tests/support/win32_start.h"

#include <cctype>
#include <mutex>

namespace testing_support {

namespace {

std::mutex g_start_lock;

// The search for '=' starts at index 1, so a leading '=' counts as part of the name; entries
// without '=' never match, and names are compared ignoring ASCII case.
bool same_name(const std::string& entry, const std::string& other) {
  std::size_t a = entry.find('=', 1);
  std::size_t b = other.find('=', 1);
  if (a == std::string::npos || a != b) return false;
  for (std::size_t i = 0; i < a; ++i)
    if (std::toupper(static_cast<unsigned char>(entry[i])) !=
        std::toupper(static_cast<unsigned char>(other[i])))
      return false;
  return true;
}

}  // namespace

std::string quoted_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i > 0) line.push_back(' ');
    // A non-empty argument without a blank, tab or quote is written as it stands; an empty one
    // still gets quotes, so it is not lost.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and
    // the quote itself is escaped.
    line.push_back('"');
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, plus one to escape the quote: a\"b becomes a\\\"b
      // inside the quotes.
      if (c == '"') backslashes = 2 * backslashes + 1;
      line.append(backslashes, '\\');
      backslashes = 0;
      line.push_back(c);
    }
    line.append(2 * backslashes, '\\');
    line.push_back('"');
  }
  return line;
}

// Each entry ends with a null and one more null ends the block, so the result is never empty. When
// GetEnvironmentStringsA fails, the block holds only extra.
std::vector<char> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  if (char* block = ::GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0';
         entry += std::char_traits<char>::length(entry) + 1) {
      std::string text = entry;
      bool replaced = false;
      for (const std::string& e : extra)
        if (same_name(text, e)) replaced = true;
      if (!replaced) entries.push_back(text);
    }
    ::FreeEnvironmentStringsA(block);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::vector<char> result;
  for (const std::string& entry : entries) {
    result.insert(result.end(), entry.begin(), entry.end());
    result.push_back('\0');
  }
  result.push_back('\0');
  return result;
}

HANDLE open_null_input() {
  return ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

DWORD start_child(const ChildStart& start, PROCESS_INFORMATION& info) {
  // Held across the whole start, so no other thread's CreateProcessA runs while these handles are
  // inheritable.
  std::lock_guard<std::mutex> lock(g_start_lock);
  HANDLE handles[] = {start.input, start.output, start.error};
  for (HANDLE h : handles)
    ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = start.input;
  startup.hStdOutput = start.output;
  startup.hStdError = start.error;
  // CreateProcessA takes the command line as a non-const char*, so it gets this null-terminated
  // buffer.
  std::vector<char> line(start.command_line.begin(), start.command_line.end());
  line.push_back('\0');
  std::vector<char> environment = start.environment;
  // bInheritHandles is TRUE, so the child gets every handle inheritable at this moment; the lock
  // limits those to the three above.
  BOOL ok = ::CreateProcessA(start.program.c_str(), line.data(), nullptr,
                             nullptr, TRUE, start.flags,
                             environment.empty() ? nullptr : environment.data(),
                             start.dir.c_str(), &startup, &info);
  DWORD error = ok ? 0 : ::GetLastError();
  // Cleared on failure too, so a later start cannot pass these handles to another child.
  for (HANDLE h : handles) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  // Only hProcess goes back to the caller, who must close it.
  if (ok) ::CloseHandle(info.hThread);
  return error;
}

}  // namespace testing_support
