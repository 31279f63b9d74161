// What the fault shim's wrappers share: the next definition of a call,
// the rules of a descriptor, and the way a call is made under the rules.
// The shim itself is described at the top of fault_shim.cpp.
#pragma once

#include <cerrno>
#include <cstddef>

#include <dlfcn.h>

#include "tests/support/fault_points.h"
#include "tests/support/fault_rules.h"

namespace fault_shim {

// The next definition of `name` after ours: libc's, or a sanitizer's that
// ends in libc's.
template <typename F>
F next(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (found == nullptr) fault_rules::die("no next definition of ", name);
  return reinterpret_cast<F>(found);
}

// The rules that named the path `fd` was opened on.
fault_rules::RuleSet rules_of(int fd);

bool is_regular(int fd);

// FAULT_SHIM_NOSYNC is set: a sync is counted but not made.
bool syncs_left_out();

// A write that changes a file: bytes to a regular file.
inline bool changes(int fd, std::size_t bytes) {
  return bytes > 0 && is_regular(fd);
}

inline fault_points::Call path_call(const char* name, fault_rules::Op op,
                                    const char* path,
                                    const char* second_path = nullptr) {
  return fault_points::Call{name, op, path, second_path, -1, true};
}

inline fault_points::Call fd_call(const char* name, fault_rules::Op op, int fd,
                                  bool changes_file) {
  return fault_points::Call{name, op, nullptr, nullptr, fd, changes_file};
}

// Makes the call through `make` as the rules say: the points before it, a
// fault in its place, the stop after it.
template <typename Make>
auto guarded(const fault_points::Call& call, fault_rules::RuleSet rules,
             Make make) -> decltype(make()) {
  fault_points::before(call, rules);
  if (int error = fault_rules::fault(call.op, rules)) {
    errno = error;
    return -1;
  }
  auto result = make();
  if (result >= 0) fault_points::after_success(call, rules);
  return result;
}

template <typename Make>
auto guarded_fd(const fault_points::Call& call, Make make) -> decltype(make()) {
  return guarded(call, rules_of(call.fd), make);
}

// Makes the sync `name` of `fd` through `make` as the rules say, or with
// FAULT_SHIM_NOSYNC lets it succeed without making it.
template <typename Make>
int guarded_sync(const char* name, int fd, Make make) {
  return guarded_fd(fd_call(name, fault_rules::Op::Sync, fd, true),
                    [&] { return syncs_left_out() ? 0 : make(); });
}

}  // namespace fault_shim
