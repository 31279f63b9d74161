// Preloaded into a program under test (LD_PRELOAD) to make chosen file
// operations fail the way a full or failing disk makes them fail, to stop
// the program at a chosen file operation the way a crash or a power cut
// stops it, and to write for a tosser while it runs, so tests can see what
// the program does then. Linux and glibc only.
//
// FAULT_SHIM, read once at load, holds rules separated by ';':
//
//   op:ERRNAME:path      every matching call fails with errno ERRNAME
//   op:ERRNAME:path:N    the first N matching calls succeed, later ones fail
//
//   open      open, open64, openat, openat64, creat, creat64, fopen,
//             fopen64, mkstemp, mkstemp64, mkostemp, mkostemp64 of path
//             (the template, for the last four)
//   write     write, pwrite, pwrite64, writev, fwrite, fputs, fputc, putc to
//             a descriptor or stream opened on path; writes of no bytes are
//             left alone
//   copy      copy_file_range and ioctl FICLONE into a descriptor opened on
//             path
//   truncate  truncate, truncate64 of path; ftruncate, ftruncate64 of a
//             descriptor opened on it
//   sync      fsync, fdatasync, syncfs, sync_file_range of a descriptor
//             opened on path
//   close     close, fclose of a descriptor or stream opened on path; the
//             descriptor is closed all the same, as Linux does
//   rename    rename, renameat, renameat2, link, linkat from or to path
//   renameat2 renameat2 alone, from or to path, after the rename rules:
//             with EINVAL it answers as a file system that cannot rename
//             without replacing does, while link goes on (fail rules only)
//   unlink    unlink, unlinkat, remove of path
//   mkdir     mkdir, mkdirat of path
//   rmdir     rmdir of path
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
// Calls that change a file are counted: opens that may create, write or
// truncate, the write, copy, truncate, sync, rename, unlink, mkdir and
// rmdir calls above, and fflush and fclose of a stream with bytes to write;
// writes only when they go to a regular file, not to a pipe or a terminal.
//
// FAULT_SHIM_TRACE=FILE lists each counted call in FILE, "NAME PATH" or
// "NAME FROM TO" a line, before it is made. The count goes on from the
// lines already there, so the processes of one run that share FILE share
// one count.
//
// FAULT_SHIM_STOP raises a signal in place of a call, or right after it;
// stops separated by ';', at most one of them counted:
//
//   SIGNAME:K                  in place of the K-th counted call
//   SIGNAME:before:op:path[:N] in place of the (N+1)-th matching call
//   SIGNAME:after:op:path[:N]  right after the (N+1)-th matching call that
//                              succeeded
//
// SIGNAME is one of kSignals in fault_rules.cpp: SIGKILL ends the process
// as a crash would, SIGSTOP halts it where a power cut would. A caught
// signal lets the call go on once its handler ran.
// FAULT_SHIM_STOP_TARGET names whom the signal goes to: "process" (the
// default), "group" (every process of the process group at once), or
// "parent" (the parent first, then the process).
// FAULT_SHIM_REPORT=FILE gets, just before the signal, the listing's line
// of the call, or "op path" for a stop on a path.
//
// FAULT_SHIM_APPEND writes for a tosser at chosen calls, before they are
// made; entries separated by ';':
//
//   SOURCE>TARGET@op:path[:N]  appends SOURCE's bytes to TARGET, syncs
//                              them, then removes SOURCE (so a test can
//                              tell the tosser wrote); through the
//                              descriptor held on TARGET, which it then
//                              closes, if any
//   >TARGET@op:path[:N]        opens TARGET for appending and holds it: a
//                              tosser that has the file open while the
//                              program renames it
//
// Rules that do not parse end the program at load with exit code
// kFaultShimBadRules. Once the rules are read, the shim takes LD_PRELOAD
// and its variables out of the environment: programs started from here
// (archivers, the move command) run as they would without it.
// FAULT_SHIM_SCOPE widens that: with "all" every program started from
// here, and from those, gets the shim and acts on its variables as well
// (a program may be a script that starts the real one); with "children"
// the program itself acts on FAULT_SHIM_APPEND only, and the programs it
// starts act as with "all". Programs that act share the count through
// the listing, each has its own N of every rule.
//
// FAULT_SHIM_NOSYNC=1 leaves out the syncs themselves (fsync, fdatasync,
// syncfs, sync_file_range), which are still counted, listed and stopped at
// and succeed: the program as it would be without them, so that a test can
// show what a power cut takes then.
//
// The programs under test are single-threaded; so is the bookkeeping here.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "tests/support/fault_shim.h"

namespace {

using fault_points::Call;
using fault_rules::die;
using fault_rules::fault;
using fault_rules::Op;
using fault_rules::rules_naming;
using fault_rules::RuleSet;
using fault_shim::changes;
using fault_shim::fd_call;
using fault_shim::guarded;
using fault_shim::guarded_fd;
using fault_shim::next;
using fault_shim::path_call;
using fault_shim::rules_of;

// What is known of a descriptor opened on a path some rule names.
struct Handle {
  RuleSet rules = 0;
  FILE* stream = nullptr;  // the stream fopen made on it, if any
  int refused = 0;         // errno of a write refused on the stream
};

constexpr int kMaxDescriptors = 4096;

// A fixed table, for the same reason as the rules' own.
Handle g_handles[kMaxDescriptors];

bool g_no_sync = false;  // FAULT_SHIM_NOSYNC

const char* const kVariables[] = {
    "FAULT_SHIM",        "FAULT_SHIM_TRACE",  "FAULT_SHIM_STOP",
    "FAULT_SHIM_REPORT", "FAULT_SHIM_APPEND", "FAULT_SHIM_STOP_TARGET",
    "FAULT_SHIM_SCOPE",  "FAULT_SHIM_NOSYNC", "LD_PRELOAD",
};

__attribute__((constructor)) void load_rules() {
  if (const char* text = std::getenv("FAULT_SHIM_APPEND"))
    fault_rules::parse_appends(text);
  ::unsetenv("FAULT_SHIM_APPEND");
  const char* scope = std::getenv("FAULT_SHIM_SCOPE");
  bool children = scope != nullptr && std::strcmp(scope, "children") == 0;
  bool all = scope != nullptr && std::strcmp(scope, "all") == 0;
  if (scope != nullptr && !children && !all) die("unknown scope ", scope);
  if (children) {
    ::setenv("FAULT_SHIM_SCOPE", "all", 1);
    return;
  }
  if (const char* text = std::getenv("FAULT_SHIM"))
    fault_rules::parse_rules(text);
  if (const char* text = std::getenv("FAULT_SHIM_NOSYNC")) {
    if (std::strcmp(text, "1") != 0) die("FAULT_SHIM_NOSYNC is not 1: ", text);
    g_no_sync = true;
  }
  fault_points::load();
  if (!all)
    for (const char* name : kVariables) ::unsetenv(name);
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

bool needs_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

bool opens_to_change(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

template <typename Open>
int open_file(const char* name, const char* path, int flags, Open call) {
  RuleSet rules = rules_naming(path);
  Call c{name, Op::Open, path, nullptr, -1, opens_to_change(flags)};
  int fd = guarded(c, rules, call);
  remember(fd, path, nullptr);
  return fd;
}

// The template is as the caller wrote it before the call and names the
// file after it.
template <typename Make>
int temp_file(const char* name, char* path_template, Make make) {
  int fd = guarded(path_call(name, Op::Open, path_template),
                   rules_naming(path_template), make);
  remember(fd, path_template, nullptr);
  return fd;
}

template <typename Open>
FILE* open_stream(const char* name, const char* path, const char* mode,
                  Open call) {
  RuleSet rules = rules_naming(path);
  bool changes_file = std::strpbrk(mode, "wa+") != nullptr;
  fault_points::before(Call{name, Op::Open, path, nullptr, -1, changes_file},
                       rules);
  if (int error = fault(Op::Open, rules)) {
    errno = error;
    return nullptr;
  }
  FILE* stream = call();
  if (stream == nullptr) return nullptr;
  remember(::fileno(stream), path, stream);
  fault_points::after_success(Call{name, Op::Open, path, nullptr, -1, false},
                              rules);
  return stream;
}

// A refused stream write sets the stream's error flag (glibc keeps it in
// _flags), as a failed one does, so a program that asks ferror() hears
// about it too.
int stream_write_fault(const char* name, FILE* stream, std::size_t bytes) {
  int fd = ::fileno(stream);
  fault_points::before(fd_call(name, Op::Write, fd, changes(fd, bytes)),
                       rules_of(fd));
  Handle* handle = handle_of(stream);
  if (handle == nullptr) return 0;
  int error = fault(Op::Write, handle->rules);
  if (error != 0) {
    handle->refused = error;
    stream->_flags |= _IO_ERR_SEEN;
  }
  return error;
}

// A flush writes what the stream holds.
void before_flush(const char* name, FILE* stream) {
  int fd = ::fileno(stream);
  fault_points::before(
      fd_call(name, Op::Write, fd, changes(fd, ::__fpending(stream))),
      rules_of(fd));
}

}  // namespace

namespace fault_shim {

RuleSet rules_of(int fd) {
  Handle* handle = handle_of(fd);
  return handle != nullptr ? handle->rules : 0;
}

bool syncs_left_out() { return g_no_sync; }

bool is_regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace fault_shim

extern "C" {

// The mode is there only when the flags create a file.
int open(const char* path, int flags, ...) {
  static auto real = next<decltype(&::open)>("open");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file("open", path, flags,
                   [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  static auto real = next<decltype(&::open64)>("open64");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file("open64", path, flags,
                   [&] { return real(path, flags, mode); });
}

int openat(int dir, const char* path, int flags, ...) {
  static auto real = next<decltype(&::openat)>("openat");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file("openat", path, flags,
                   [&] { return real(dir, path, flags, mode); });
}

int openat64(int dir, const char* path, int flags, ...) {
  static auto real = next<decltype(&::openat64)>("openat64");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return open_file("openat64", path, flags,
                   [&] { return real(dir, path, flags, mode); });
}

// What open and openat become under _FORTIFY_SOURCE when no mode is given.
int __open_2(const char* path, int flags) {
  static auto real = next<int (*)(const char*, int)>("__open_2");
  return open_file("open", path, flags, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
  static auto real = next<int (*)(const char*, int)>("__open64_2");
  return open_file("open64", path, flags, [&] { return real(path, flags); });
}

int __openat_2(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("__openat_2");
  return open_file("openat", path, flags,
                   [&] { return real(dir, path, flags); });
}

int __openat64_2(int dir, const char* path, int flags) {
  static auto real = next<int (*)(int, const char*, int)>("__openat64_2");
  return open_file("openat64", path, flags,
                   [&] { return real(dir, path, flags); });
}

int creat(const char* path, mode_t mode) {
  static auto real = next<decltype(&::creat)>("creat");
  return open_file("creat", path, O_CREAT | O_WRONLY | O_TRUNC,
                   [&] { return real(path, mode); });
}

int creat64(const char* path, mode_t mode) {
  static auto real = next<decltype(&::creat64)>("creat64");
  return open_file("creat64", path, O_CREAT | O_WRONLY | O_TRUNC,
                   [&] { return real(path, mode); });
}

int mkstemp(char* path_template) {
  static auto real = next<decltype(&::mkstemp)>("mkstemp");
  return temp_file("mkstemp", path_template,
                   [&] { return real(path_template); });
}

int mkstemp64(char* path_template) {
  static auto real = next<decltype(&::mkstemp64)>("mkstemp64");
  return temp_file("mkstemp64", path_template,
                   [&] { return real(path_template); });
}

int mkostemp(char* path_template, int flags) {
  static auto real = next<decltype(&::mkostemp)>("mkostemp");
  return temp_file("mkostemp", path_template,
                   [&] { return real(path_template, flags); });
}

int mkostemp64(char* path_template, int flags) {
  static auto real = next<decltype(&::mkostemp64)>("mkostemp64");
  return temp_file("mkostemp64", path_template,
                   [&] { return real(path_template, flags); });
}

FILE* fopen(const char* path, const char* mode) {
  static auto real = next<decltype(&::fopen)>("fopen");
  return open_stream("fopen", path, mode, [&] { return real(path, mode); });
}

FILE* fopen64(const char* path, const char* mode) {
  static auto real = next<decltype(&::fopen64)>("fopen64");
  return open_stream("fopen64", path, mode, [&] { return real(path, mode); });
}

ssize_t write(int fd, const void* data, size_t count) {
  static auto real = next<decltype(&::write)>("write");
  if (count == 0) return real(fd, data, count);
  return guarded_fd(fd_call("write", Op::Write, fd, changes(fd, count)),
                    [&] { return real(fd, data, count); });
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  static auto real = next<decltype(&::pwrite)>("pwrite");
  if (count == 0) return real(fd, data, count, offset);
  return guarded_fd(fd_call("pwrite", Op::Write, fd, changes(fd, count)),
                    [&] { return real(fd, data, count, offset); });
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  static auto real = next<decltype(&::pwrite64)>("pwrite64");
  if (count == 0) return real(fd, data, count, offset);
  return guarded_fd(fd_call("pwrite64", Op::Write, fd, changes(fd, count)),
                    [&] { return real(fd, data, count, offset); });
}

ssize_t writev(int fd, const struct iovec* pieces, int piece_count) {
  static auto real = next<decltype(&::writev)>("writev");
  std::size_t count = 0;
  for (int i = 0; i < piece_count; ++i) count += pieces[i].iov_len;
  if (count == 0) return real(fd, pieces, piece_count);
  return guarded_fd(fd_call("writev", Op::Write, fd, changes(fd, count)),
                    [&] { return real(fd, pieces, piece_count); });
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto real = next<decltype(&::fwrite)>("fwrite");
  if (size > 0 && count > 0) {
    if (int error = stream_write_fault("fwrite", stream, size * count)) {
      errno = error;
      return 0;
    }
  }
  return real(data, size, count, stream);
}

int fputs(const char* text, FILE* stream) {
  static auto real = next<decltype(&::fputs)>("fputs");
  if (*text != '\0') {
    if (int error = stream_write_fault("fputs", stream, std::strlen(text))) {
      errno = error;
      return EOF;
    }
  }
  return real(text, stream);
}

int fputc(int c, FILE* stream) {
  static auto real = next<decltype(&::fputc)>("fputc");
  if (int error = stream_write_fault("fputc", stream, 1)) {
    errno = error;
    return EOF;
  }
  return real(c, stream);
}

int putc(int c, FILE* stream) {
  static auto real = next<decltype(&::putc)>("putc");
  if (int error = stream_write_fault("putc", stream, 1)) {
    errno = error;
    return EOF;
  }
  return real(c, stream);
}

// The real flush still runs: it writes only bytes that were let through.
int fflush(FILE* stream) {
  static auto real = next<decltype(&::fflush)>("fflush");
  int error = 0;
  if (stream != nullptr) {
    before_flush("fflush", stream);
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
  before_flush("fclose", stream);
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
  Handle* handle = handle_of(fd);
  RuleSet rules = handle != nullptr ? handle->rules : 0;
  fault_points::before(fd_call("close", Op::Close, fd, false), rules);
  int error = fault(Op::Close, rules);
  forget(handle);
  int result = real(fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return result;
}

}  // extern "C"
