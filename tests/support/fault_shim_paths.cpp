// The fault shim's wrappers of the calls that act on a path, or on a
// descriptor without writing bytes to it: copies, truncation, syncs,
// renames, links, unlinks and directories.
#include <cstdarg>
#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/fault_shim.h"

using fault_rules::Op;
using fault_rules::rules_naming;
using fault_shim::fd_call;
using fault_shim::guarded;
using fault_shim::guarded_fd;
using fault_shim::guarded_sync;
using fault_shim::is_regular;
using fault_shim::next;
using fault_shim::path_call;

extern "C" {

// Rules come from the destination descriptor alone, so a rule on the source's path never touches a
// copy. The call counts as a change only when `out` is a regular file.
ssize_t copy_file_range(int in, off64_t* in_offset, int out,
                        off64_t* out_offset, size_t count, unsigned int flags) {
  static auto real = next<decltype(&::copy_file_range)>("copy_file_range");
  return guarded_fd(
      fd_call("copy_file_range", Op::Copy, out, is_regular(out)),
      [&] { return real(in, in_offset, out, out_offset, count, flags); });
}

// Only a clone changes a file among the requests that pass through here.
int ioctl(int fd, unsigned long request, ...) {
  static auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
  va_list args;
  va_start(args, request);
  // Only the first variadic argument is read, as a pointer, and the real call gets just that one.
  void* argument = va_arg(args, void*);
  va_end(args);
  // FICLONE and FICLONERANGE are handled alike: both are a copy into `fd`, listed under one name
  // and always counted. Every other request goes to the real call unlisted and unmatched.
  if (request != FICLONE && request != FICLONERANGE)
    return real(fd, request, argument);
  return guarded_fd(fd_call("ioctl-FICLONE", Op::Copy, fd, true),
                    [&] { return real(fd, request, argument); });
}

// The rules are the ones remembered for `fd` when it was opened. A descriptor opened on another
// spelling of a named path matches nothing here.
int ftruncate(int fd, off_t length) noexcept {
  static auto real = next<decltype(&::ftruncate)>("ftruncate");
  return guarded_fd(fd_call("ftruncate", Op::Truncate, fd, true),
                    [&] { return real(fd, length); });
}

int ftruncate64(int fd, off64_t length) noexcept {
  static auto real = next<decltype(&::ftruncate64)>("ftruncate64");
  return guarded_fd(fd_call("ftruncate64", Op::Truncate, fd, true),
                    [&] { return real(fd, length); });
}

// The path form matches the path as passed, not any descriptor open on the file.
int truncate(const char* path, off_t length) noexcept {
  static auto real = next<decltype(&::truncate)>("truncate");
  return guarded(path_call("truncate", Op::Truncate, path), rules_naming(path),
                 [&] { return real(path, length); });
}

int truncate64(const char* path, off64_t length) noexcept {
  static auto real = next<decltype(&::truncate64)>("truncate64");
  return guarded(path_call("truncate64", Op::Truncate, path),
                 rules_naming(path), [&] { return real(path, length); });
}

// guarded_sync lists, counts and may stop at the sync even when FAULT_SHIM_NOSYNC keeps the real
// call from running. So a stop at K lands on the same call either way.
int fsync(int fd) {
  static auto real = next<decltype(&::fsync)>("fsync");
  return guarded_sync("fsync", fd, [&] { return real(fd); });
}

int fdatasync(int fd) {
  static auto real = next<decltype(&::fdatasync)>("fdatasync");
  return guarded_sync("fdatasync", fd, [&] { return real(fd); });
}

// This is matched by the rules of the descriptor's path, though the real call syncs the whole file
// system the descriptor is on.
int syncfs(int fd) noexcept {
  static auto real = next<decltype(&::syncfs)>("syncfs");
  return guarded_sync("syncfs", fd, [&] { return real(fd); });
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  static auto real = next<decltype(&::sync_file_range)>("sync_file_range");
  return guarded_sync("sync_file_range", fd,
                      [&] { return real(fd, offset, count, flags); });
}

// The rules of both names are joined, so a rule on either the source or the destination fails the
// rename. For example, with rename:EACCES:c.txt, renaming a.txt to c.txt fails.
int rename(const char* from, const char* to) noexcept {
  static auto real = next<decltype(&::rename)>("rename");
  return guarded(path_call("rename", Op::Rename, from, to),
                 rules_naming(from) | rules_naming(to),
                 [&] { return real(from, to); });
}

int renameat(int from_dir, const char* from, int to_dir,
             const char* to) noexcept {
  static auto real = next<decltype(&::renameat)>("renameat");
  return guarded(path_call("renameat", Op::Rename, from, to),
                 rules_naming(from) | rules_naming(to),
                 [&] { return real(from_dir, from, to_dir, to); });
}

// Its own rules come after the rename rules, so that renameat2 alone can
// fail the way a file system that cannot rename without replacing answers,
// while link goes on.
int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned int flags) noexcept {
  static auto real = next<decltype(&::renameat2)>("renameat2");
  // The rules are computed once and shared by the rename check in guarded and the renameat2 check
  // inside the lambda.
  fault_rules::RuleSet rules = rules_naming(from) | rules_naming(to);
  return guarded(path_call("renameat2", Op::Rename, from, to), rules, [&] {
    // This runs inside `make`, so before() has already listed, counted and possibly stopped at the
    // call as a rename. A refusal here returns -1, and guarded then skips the after-success stop.
    if (int error = fault_rules::fault(Op::Renameat2, rules)) {
      errno = error;
      return -1;
    }
    return real(from_dir, from, to_dir, to, flags);
  });
}

// link shares Op::Rename, so rename rules fail it too. A renameat2 rule is only consulted in
// renameat2 and so never reaches it.
int link(const char* from, const char* to) noexcept {
  static auto real = next<decltype(&::link)>("link");
  return guarded(path_call("link", Op::Rename, from, to),
                 rules_naming(from) | rules_naming(to),
                 [&] { return real(from, to); });
}

int linkat(int from_dir, const char* from, int to_dir, const char* to,
           int flags) noexcept {
  static auto real = next<decltype(&::linkat)>("linkat");
  return guarded(path_call("linkat", Op::Rename, from, to),
                 rules_naming(from) | rules_naming(to),
                 [&] { return real(from_dir, from, to_dir, to, flags); });
}

int unlink(const char* path) noexcept {
  static auto real = next<decltype(&::unlink)>("unlink");
  return guarded(path_call("unlink", Op::Unlink, path), rules_naming(path),
                 [&] { return real(path); });
}

// `flags` are not inspected: with AT_REMOVEDIR this is still matched and listed as an unlink, not
// an rmdir.
int unlinkat(int dir, const char* path, int flags) noexcept {
  static auto real = next<decltype(&::unlinkat)>("unlinkat");
  return guarded(path_call("unlinkat", Op::Unlink, path), rules_naming(path),
                 [&] { return real(dir, path, flags); });
}

// Inside the C library remove() does not go through unlink().
int remove(const char* path) noexcept {
  // The call is listed under its own name but matched by unlink rules, as the "remove is an
  // unlink" case expects.
  static auto real = next<decltype(&::remove)>("remove");
  return guarded(path_call("remove", Op::Unlink, path), rules_naming(path),
                 [&] { return real(path); });
}

int mkdir(const char* path, mode_t mode) noexcept {
  static auto real = next<decltype(&::mkdir)>("mkdir");
  return guarded(path_call("mkdir", Op::Mkdir, path), rules_naming(path),
                 [&] { return real(path, mode); });
}

// `dir` plays no part in matching: the path is compared as written, whatever directory it is
// relative to.
int mkdirat(int dir, const char* path, mode_t mode) noexcept {
  static auto real = next<decltype(&::mkdirat)>("mkdirat");
  return guarded(path_call("mkdirat", Op::Mkdir, path), rules_naming(path),
                 [&] { return real(dir, path, mode); });
}

// Only the rmdir op matches here; an rmdir done through unlinkat goes by unlink rules.
int rmdir(const char* path) noexcept {
  static auto real = next<decltype(&::rmdir)>("rmdir");
  return guarded(path_call("rmdir", Op::Rmdir, path), rules_naming(path),
                 [&] { return real(path); });
}

}  // extern "C"
