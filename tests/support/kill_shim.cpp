// Loaded into a real archiver by `killer` (LD_PRELOAD): ends the archiver
// by SIGKILL right after one chosen file operation, so that a test stops it
// at the same point of its work every time, as a crash or an OOM kill
// would. Environment:
//   NODETOOLS_KILL_AFTER   CALL:PATH, CALL one of unlink (PATH removed by
//                          unlink or remove), rename (PATH either name),
//                          open (PATH opened or created by open)
//   NODETOOLS_KILL_REPORT  a file to which "CALL PATH" is written just before
//                          the kill, so the test knows the point was reached
//   NODETOOLS_KILL_PARENT  when set, the parent (the program that started the
//                          archiver) is killed first, as if both died at once
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Kills this process when the call `call` on `path` succeeded and is the
// chosen one.
void kill_if_chosen(const char* call, const char* path, int result) {
  if (result < 0 || path == nullptr) return;
  const char* chosen = std::getenv("NODETOOLS_KILL_AFTER");
  if (chosen == nullptr) return;
  std::size_t call_length = std::strlen(call);
  if (std::strncmp(chosen, call, call_length) != 0 ||
      chosen[call_length] != ':' ||
      std::strcmp(chosen + call_length + 1, path) != 0)
    return;
  if (const char* report = std::getenv("NODETOOLS_KILL_REPORT")) {
    if (std::FILE* file = std::fopen(report, "w")) {
      std::fprintf(file, "%s %s\n", call, path);
      std::fclose(file);
    }
  }
  if (std::getenv("NODETOOLS_KILL_PARENT") != nullptr)
    ::kill(::getppid(), SIGKILL);
  ::kill(::getpid(), SIGKILL);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The mode argument is there only when the call may create the file.
mode_t mode_of(int flags, va_list& rest) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
}

}  // namespace

extern "C" {

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  int result = real(path);
  kill_if_chosen("unlink", path, result);
  return result;
}

// Some archivers remove a file with remove(), which does not go through
// unlink() inside the C library.
int remove(const char* path) {
  static auto real = next<int (*)(const char*)>("remove");
  int result = real(path);
  kill_if_chosen("unlink", path, result);
  return result;
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  int result = real(from, to);
  kill_if_chosen("rename", from, result);
  kill_if_chosen("rename", to, result);
  return result;
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list rest;
  va_start(rest, flags);
  mode_t mode = mode_of(flags, rest);
  va_end(rest);
  int result = real(path, flags, mode);
  kill_if_chosen("open", path, result);
  return result;
}

int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list rest;
  va_start(rest, flags);
  mode_t mode = mode_of(flags, rest);
  va_end(rest);
  int result = real(path, flags, mode);
  kill_if_chosen("open", path, result);
  return result;
}

}  // extern "C"
