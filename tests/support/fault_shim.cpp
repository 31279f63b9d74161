// Preloaded into a program under test (LD_PRELOAD) to make chosen file
// operations fail the way a full or failing disk makes them fail, so tests
// can see what the program does then. Linux and glibc only.
//
// FAULT_SHIM, read once at load, holds rules separated by ';':
//
//   op:ERRNAME:path      every matching call fails with errno ERRNAME
//   op:ERRNAME:path:N    the first N matching calls succeed, later ones fail
//
//   open    open, open64, openat, openat64, creat, creat64, fopen, fopen64
//           of path
//   write   write, fwrite, fputs, fputc, putc to a descriptor or stream
//           opened on path; writes of no bytes are left alone
//   close   close, fclose of a descriptor or stream opened on path; the
//           descriptor is closed all the same, as Linux does
//   rename  rename, renameat, renameat2, link, linkat from or to path
//   unlink  unlink, unlinkat of path
//
// ERRNAME is one of the names in kErrors in fault_rules.cpp. A path is
// compared byte for byte with the one the program passes, whatever
// directory it is relative to: "a.txt" and "./a.txt" are different paths.
// A trailing ":digits" is always read as N.
//
// A stream that had a write refused also fails every later fflush and its
// fclose with the same errno, because glibc flushes through calls no
// preload can reach. Bytes of the writes that were let through still reach
// the file, so a test knows exactly what landed.
//
// Rules that do not parse end the program at load with exit code
// kFaultShimBadRules. Once the rules are read, the shim takes LD_PRELOAD and
// FAULT_SHIM out of the environment: programs started from here (archivers,
// the move command) must run as they would without it.
//
// The programs under test are single-threaded; so is the bookkeeping here.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/fault_rules.h"

namespace {

using fault_rules::die;
using fault_rules::fault;
using fault_rules::Op;
using fault_rules::rules_naming;
using fault_rules::RuleSet;

// What is known of a descriptor opened on a path some rule names.
struct Handle {
  RuleSet rules = 0;
  FILE* stream = nullptr;  // the stream fopen made on it, if any
  int refused = 0;         // errno of a write refused on the stream
};

constexpr int kMaxDescriptors = 4096;

// A fixed table, for the same reason as the rules' own.
Handle g_handles[kMaxDescriptors];

// The next definition of `name` after ours: libc's, or a sanitizer's that
// ends in libc's.
template <typename F>
F next(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (found == nullptr) die("no next definition of ", name);
  return reinterpret_cast<F>(found);
}

__attribute__((constructor)) void load_rules() {
  if (const char* text = std::getenv("FAULT_SHIM"))
    fault_rules::parse_rules(text);
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("FAULT_SHIM");
}

Handle* handle_of(int fd) {
  return fd >= 0 && fd < kMaxDescriptors ? &g_handles[fd] : nullptr;
}

Handle* handle_of(FILE* stream) {
  Handle* handle = handle_of(::fileno(stream));
  return handle != nullptr && handle->stream == stream ? handle : nullptr;
}

// Every new descriptor overwrites its slot, so one closed where we could
// not see it leaves nothing behind for the next file with its number.
void remember(int fd, const char* path, FILE* stream) {
  if (fd < 0) return;
  RuleSet rules = rules_naming(path);
  Handle* handle = handle_of(fd);
  if (handle == nullptr) {
    if (rules != 0) die("descriptor number too high for ", path);
    return;
  }
  *handle = Handle{rules, stream, 0};
}

void forget(Handle* handle) {
  if (handle != nullptr) *handle = Handle{};
}

template <typename Call>
int open_file(const char* path, Call call) {
  if (int error = fault(Op::Open, rules_naming(path))) {
    errno = error;
    return -1;
  }
  int fd = call();
  remember(fd, path, nullptr);
  return fd;
}

template <typename Call>
FILE* open_stream(const char* path, Call call) {
  if (int error = fault(Op::Open, rules_naming(path))) {
    errno = error;
    return nullptr;
  }
  FILE* stream = call();
  if (stream != nullptr) remember(::fileno(stream), path, stream);
  return stream;
}

bool needs_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int write_fault(int fd) {
  Handle* handle = handle_of(fd);
  return handle != nullptr ? fault(Op::Write, handle->rules) : 0;
}

// A refused stream write sets the stream's error flag (glibc keeps it in
// _flags), as a failed one does, so a program that asks ferror() hears
// about it too.
int stream_write_fault(FILE* stream) {
  Handle* handle = handle_of(stream);
  if (handle == nullptr) return 0;
  int error = fault(Op::Write, handle->rules);
  if (error != 0) {
    handle->refused = error;
    stream->_flags |= _IO_ERR_SEEN;
  }
  return error;
}

int rename_fault(const char* from, const char* to) {
  return fault(Op::Rename, rules_naming(from) | rules_naming(to));
}

// Fails with `error` when it is not 0, the way a system call does;
// otherwise makes the call.
template <typename Call>
auto unless(int error, Call call) -> decltype(call()) {
  if (error == 0) return call();
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

// The mode is there only when the flags create a file.
int open(const char* path, int flags, ...) {
  static auto real = next<decltype(&::open)>("open");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file(path, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  static auto real = next<decltype(&::open64)>("open64");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file(path, [&] { return real(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<decltype(&::openat)>("openat");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file(path, [&] { return real(dir, path, flags, mode); });
}

int openat64(int dir, const char* path, int flags, ...) {
  static auto real = next<decltype(&::openat64)>("openat64");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file(path, [&] { return real(dir, path, flags, mode); });
}

// What open and openat become under _FORTIFY_SOURCE when no mode is given.
int __open_2(const char* path, int flags) {
  static auto real = next<int (*)(const char*, int)>("__open_2");
  return open_file(path, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
  static auto real = next<int (*)(const char*, int)>("__open64_2");
  return open_file(path, [&] { return real(path, flags); });
}

int __openat_2(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("__openat_2");
  return open_file(path, [&] { return real(dir, path, flags); });
}

int __openat64_2(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("__openat64_2");
  return open_file(path, [&] { return real(dir, path, flags); });
}

int creat(const char* path, mode_t mode) {
  static auto real = next<decltype(&::creat)>("creat");
  return open_file(path, [&] { return real(path, mode); });
}

int creat64(const char* path, mode_t mode) {
  static auto real = next<decltype(&::creat64)>("creat64");
  return open_file(path, [&] { return real(path, mode); });
}

FILE* fopen(const char* path, const char* mode) {
  static auto real = next<decltype(&::fopen)>("fopen");
  return open_stream(path, [&] { return real(path, mode); });
}

FILE* fopen64(const char* path, const char* mode) {
  static auto real = next<decltype(&::fopen64)>("fopen64");
  return open_stream(path, [&] { return real(path, mode); });
}

ssize_t write(int fd, const void* data, size_t count) {
  static auto real = next<decltype(&::write)>("write");
  return unless(count > 0 ? write_fault(fd) : 0,
                [&] { return real(fd, data, count); });
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto real = next<decltype(&::fwrite)>("fwrite");
  if (size > 0 && count > 0) {
    if (int error = stream_write_fault(stream)) {
      errno = error;
      return 0;
    }
  }
  return real(data, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
  static auto real = next<decltype(&::fputs)>("fputs");
  if (*text != '\0') {
    if (int error = stream_write_fault(stream)) {
      errno = error;
      return EOF;
    }
  }
  return real(text, stream);
}

int fputc(int c, FILE* stream) {
  static auto real = next<decltype(&::fputc)>("fputc");
  return unless(stream_write_fault(stream), [&] { return real(c, stream); });
}

int putc(int c, FILE* stream) {
  static auto real = next<decltype(&::putc)>("putc");
  return unless(stream_write_fault(stream), [&] { return real(c, stream); });
}

// The real flush still runs: it writes only bytes that were let through.
int fflush(FILE* stream) {
  static auto real = next<decltype(&::fflush)>("fflush");
  int error = 0;
  if (stream != nullptr) {
    if (Handle* handle = handle_of(stream)) error = handle->refused;
  } else {
    for (const Handle& handle : g_handles)
      if (error == 0 && handle.stream != nullptr) error = handle.refused;
  }
  int result = real(stream);
  if (error != 0) {
    errno = error;
    return EOF;
  }
  return result;
}

int fclose(FILE* stream) {
  static auto real = next<decltype(&::fclose)>("fclose");
  int error = 0;
  if (Handle* handle = handle_of(stream)) {
    int close_error = fault(Op::Close, handle->rules);
    error = handle->refused != 0 ? handle->refused : close_error;
    forget(handle);
  }
  int result = real(stream);
  if (error != 0) {
    errno = error;
    return EOF;
  }
  return result;
}

int close(int fd) {
  static auto real = next<decltype(&::close)>("close");
  int error = 0;
  if (Handle* handle = handle_of(fd)) {
    error = fault(Op::Close, handle->rules);
    forget(handle);
  }
  int result = real(fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return result;
}

int rename(const char* from, const char* to) noexcept {
  static auto real = next<decltype(&::rename)>("rename");
  return unless(rename_fault(from, to), [&] { return real(from, to); });
}

int renameat(int from_dir, const char* from, int to_dir,
             const char* to) noexcept {
  static auto real = next<decltype(&::renameat)>("renameat");
  return unless(rename_fault(from, to),
                [&] { return real(from_dir, from, to_dir, to); });
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned int flags) noexcept {
  static auto real = next<decltype(&::renameat2)>("renameat2");
  return unless(rename_fault(from, to),
                [&] { return real(from_dir, from, to_dir, to, flags); });
}

int link(const char* from, const char* to) noexcept {
  static auto real = next<decltype(&::link)>("link");
  return unless(rename_fault(from, to), [&] { return real(from, to); });
}

int linkat(int from_dir, const char* from, int to_dir, const char* to,
           int flags) noexcept {
  static auto real = next<decltype(&::linkat)>("linkat");
  return unless(rename_fault(from, to),
                [&] { return real(from_dir, from, to_dir, to, flags); });
}

int unlink(const char* path) noexcept {
  static auto real = next<decltype(&::unlink)>("unlink");
  return unless(fault(Op::Unlink, rules_naming(path)),
                [&] { return real(path); });
}

int unlinkat(int dir, const char* path, int flags) noexcept {
  static auto real = next<decltype(&::unlinkat)>("unlinkat");
  return unless(fault(Op::Unlink, rules_naming(path)),
                [&] { return real(dir, path, flags); });
}

}  // extern "C"
