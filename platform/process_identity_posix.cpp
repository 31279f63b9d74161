#include "platform/process_identity.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// A small file of /proc whole, or "" when it cannot be read.
std::string read_proc_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// What /proc/<pid>/stat tells of a process.
struct ProcStat {
  char state = '?';  // 'Z' for a zombie, 'X' for a dead process
  long long parent = 0;
  long long group = 0;
  std::uint64_t start = 0;  // clock ticks from the boot to its start
};

bool is_ended_state(char state) { return state == 'Z' || state == 'X'; }

// The command name, the second field, stands in parentheses and may hold
// blanks and parentheses itself: the fields after it are counted from the
// last ')'. They are the state (field 3), the parent, the group; the start
// time is field 22.
bool read_stat(long long pid, ProcStat& result) {
  std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(text.substr(name_end + 1));
  fields >> result.state >> result.parent >> result.group;
  constexpr int kFieldsBeforeStart = 22 - 5 - 1;
  std::string skipped;
  for (int i = 0; i < kFieldsBeforeStart; ++i) fields >> skipped;
  fields >> result.start;
  return static_cast<bool>(fields);
}

bool read_boot(std::string& boot) {
  boot.clear();
  for (char c : read_proc_file("/proc/sys/kernel/random/boot_id")) {
    if (boot.size() == kMaxBootLength) break;
    if (c != '-' && c != '\n') boot.push_back(c);
  }
  return boot.size() == kMaxBootLength;
}

// A number that can be a process id, or a process group id, here.
bool is_process_id(std::uint64_t id) {
  return id > 0 && id <= static_cast<std::uint64_t>(INT_MAX);
}

// This process and every process that started it, up to the first.
std::set<long long> self_and_ancestors() {
  std::set<long long> result = {::getpid()};
  ProcStat stat;
  for (long long pid = ::getppid(); pid > 0 && result.insert(pid).second;
       pid = stat.parent)
    if (!read_stat(pid, stat)) break;
  return result;
}

// True when the group `group` has no process but zombies, this process
// and those that started it. False when another one runs, or when /proc
// shows none of the group at all although the group exists (its processes
// are hidden from us).
bool only_we_are_left(long long group) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return false;
  std::set<long long> ours = self_and_ancestors();
  bool seen = false;
  bool other_runs = false;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long long pid = std::strtoll(entry->d_name, &end, 10);
    ProcStat stat;
    if (pid <= 0 || *end != '\0' || !read_stat(pid, stat) ||
        stat.group != group)
      continue;
    seen = true;
    if (!is_ended_state(stat.state) && ours.count(pid) == 0) {
      other_runs = true;
      break;
    }
  }
  ::closedir(dir);
  return seen && !other_runs;
}

}  // namespace

bool own_identity(ProcessIdentity& result) {
  result = ProcessIdentity();
  result.process = static_cast<std::uint64_t>(::getpid());
  result.group = static_cast<std::uint64_t>(::getpgrp());
  ProcStat leader;
  if (read_stat(static_cast<long long>(result.group), leader))
    result.start = leader.start;
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
    return false;
  result.host = identity_host(name);
  return read_boot(result.boot);
}

bool identity_ended(const ProcessIdentity& identity) {
  std::string boot;
  if (!read_boot(boot)) return false;
  if (identity.boot != boot) return true;
  if (identity.process == static_cast<std::uint64_t>(::getpid())) return false;
  if (!is_process_id(identity.group)) return false;
  long long group = static_cast<long long>(identity.group);
  // kill(-1) would mean every process, not the group 1.
  if (group > 1 && ::kill(static_cast<pid_t>(-group), 0) != 0 && errno == ESRCH)
    return true;
  // An id is not given out again while a group holds it: a process that
  // has the group's id but another start time came after the whole group
  // had ended.
  ProcStat leader;
  if (read_stat(group, leader) && leader.start != identity.start) return true;
  return only_we_are_left(group);
}

bool process_ended(std::uint64_t process) {
  if (!is_process_id(process)) return false;
  return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

std::int64_t seconds_since_boot() {
  struct timespec since;
  if (::clock_gettime(CLOCK_BOOTTIME, &since) != 0) return -1;
  return since.tv_sec;
}

}  // namespace platform
