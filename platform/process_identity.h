// What names a running program on this computer in a file it leaves, such
// as a lock, so that a later program can tell whether it still runs: a lock
// of a program that was killed must not keep others out for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The most characters of the host name that an identity keeps, and of its
// boot.
constexpr std::size_t kMaxHostLength = 16;
constexpr std::size_t kMaxBootLength = 8;

struct ProcessIdentity {
  std::uint64_t process = 0;  // the process id
  // This computer's name, cut to kMaxHostLength characters, every one a
  // printable ASCII character other than the blank.
  std::string host;
  // What tells one boot of the computer from another: the first
  // kMaxBootLength characters of Linux's boot id; "-" on Windows, where
  // `start` is a date.
  std::string boot;
  // Under this id run the process and every program it starts: its
  // process group on POSIX; on Windows the process alone, since the
  // programs it starts end with it.
  std::uint64_t group = 0;
  // When the group's first process started, so that a reused id is told
  // apart: on POSIX the start time of the process whose id is `group`, in
  // clock ticks since the boot (0 when no such process ran), on Windows
  // the process's creation time.
  std::uint64_t start = 0;
};

// The host name `name` as an identity keeps it: cut to kMaxHostLength
// characters, each blank, control or non-ASCII character replaced by '_',
// so that it is one word of a line.
std::string identity_host(std::string_view name);

// Stores this process's identity in `result`. Returns false when the
// system does not tell all of it (no host name, no boot id); `process` is
// filled in either case. On Windows the first call puts this process into
// a job that ends, when this process ends however it ends, every program
// it starts from then on, so that the identity covers them as a process
// group does on POSIX; when that cannot be done the call returns false.
bool own_identity(ProcessIdentity& result);

// True when the group of `identity`, an identity of this computer, runs no
// more: no process of it exists, or its id now names another group, or the
// identity is of an earlier boot. This process and the processes that
// started it do not count, since they may share the group (a script or a
// daemon that starts one program after another), unless `identity` names
// this very process. False when some process of the group may still run,
// or the system does not tell.
bool identity_ended(const ProcessIdentity& identity);

// True when no process whose id is `process` exists on this computer. False
// when it exists or the system does not tell.
bool process_ended(std::uint64_t process);

// Seconds since this computer started, or -1 when not known. A file last
// changed longer ago than that was made by a process of an earlier boot.
std::int64_t seconds_since_boot();

}  // namespace platform
