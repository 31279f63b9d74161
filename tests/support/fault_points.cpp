#include "tests/support/fault_points.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fault_points {

namespace {

using fault_rules::Action;
using fault_rules::die;
using fault_rules::put;
using fault_rules::RuleSet;

enum class Target { Process, Group, Parent };

// The shim's own files are opened, read and written by the system calls
// themselves, past its own wrappers: none of that is the program's.
int raw_open(const char* path, int flags) {
  return static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0666));
}

void raw_close(int fd) { ::syscall(SYS_close, fd); }

// As the rules, a fixed state with no heap.
int g_trace = -1;             // the listing's descriptor
unsigned long g_count = 0;    // counted calls, those of earlier processes too
unsigned long g_stop_at = 0;  // the counted call to stop at; 0: none
int g_signal = SIGKILL;
Target g_target = Target::Process;
char g_report[PATH_MAX];

constexpr int kMaxHeld = 8;
struct Held {
  const char* target;
  int fd;
};
Held g_held[kMaxHeld];
int g_held_count = 0;

// The path of `fd`, relative to the working directory when it lies below
// it, as the program named it.
void path_of(int fd, char* path, std::size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = ::syscall(SYS_readlinkat, AT_FDCWD, link, path, size - 1);
  path[length > 0 ? length : 0] = '\0';
  char cwd[PATH_MAX];
  if (::syscall(SYS_getcwd, cwd, sizeof cwd) <= 0) return;
  std::size_t cwd_length = std::strlen(cwd);
  if (std::strncmp(path, cwd, cwd_length) == 0 && path[cwd_length] == '/')
    std::memmove(path, path + cwd_length + 1,
                 std::strlen(path + cwd_length + 1) + 1);
}

// "NAME PATH[ SECOND]\n"
void describe(const Call& call, char* line, std::size_t size) {
  char fd_path[PATH_MAX];
  const char* path = call.path;
  if (path == nullptr) {
    path_of(call.fd, fd_path, sizeof fd_path);
    path = fd_path;
  }
  std::snprintf(line, size, "%s %s%s%s\n", call.name, path,
                call.second_path != nullptr ? " " : "",
                call.second_path != nullptr ? call.second_path : "");
}

void stop(const char* report) {
  if (g_report[0] != '\0') {
    int fd = raw_open(g_report, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd >= 0) {
      put(fd, report);
      raw_close(fd);
    }
  }
  switch (g_target) {
    case Target::Process:
      break;
    case Target::Group:
      ::kill(0, g_signal);
      return;
    case Target::Parent:
      ::kill(::getppid(), g_signal);
      break;
  }
  ::kill(::getpid(), g_signal);
}

// Stops for the first rule in `rules`, reporting "OP PATH" as it names
// the call.
void stop_for(RuleSet rules) {
  for (int i = 0; rules != 0; ++i, rules >>= 1) {
    if ((rules & 1) == 0) continue;
    const fault_rules::Rule& rule = fault_rules::rule(i);
    char report[PATH_MAX + 32];
    std::snprintf(report, sizeof report, "%s %s\n",
                  fault_rules::op_name(rule.op), rule.path);
    g_signal = rule.value;
    stop(report);
    return;
  }
}

Held* held(const char* target) {
  for (int i = 0; i < g_held_count; ++i)
    if (std::strcmp(g_held[i].target, target) == 0) return &g_held[i];
  return nullptr;
}

// The tosser opens the file and keeps it open: its later writes land in
// that file under whatever name it has by then.
void hold(const fault_rules::Rule& rule) {
  if (g_held_count == kMaxHeld) die("too many files held: ", rule.target);
  int fd = raw_open(rule.target, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) die("cannot hold ", rule.target);
  g_held[g_held_count++] = {rule.target, fd};
}

// The source goes once the bytes are written, so that a test can tell
// whether the tosser wrote before the process ended. The bytes are synced
// first, as a tosser that hands its mail on must: a power cut then takes
// nothing the tosser wrote, and what it takes is the program's.
void append(const fault_rules::Rule& rule) {
  int in = raw_open(rule.source, O_RDONLY);
  if (in < 0) die("cannot read ", rule.source);
  Held* kept = held(rule.target);
  int out = kept != nullptr
                ? kept->fd
                : raw_open(rule.target, O_WRONLY | O_CREAT | O_APPEND);
  if (out < 0) die("cannot append to ", rule.target);
  char buffer[4096];
  ssize_t got;
  while ((got = ::syscall(SYS_read, in, buffer, sizeof buffer)) > 0)
    put(out, buffer, static_cast<std::size_t>(got));
  ::syscall(SYS_fsync, out);
  raw_close(in);
  raw_close(out);
  if (kept != nullptr) *kept = g_held[--g_held_count];
  ::syscall(SYS_unlinkat, AT_FDCWD, rule.source, 0);
}

void act_on(RuleSet rules, void (*act)(const fault_rules::Rule&)) {
  for (int i = 0; rules != 0; ++i, rules >>= 1)
    if ((rules & 1) != 0) act(fault_rules::rule(i));
}

// The number of lines of the listing: the calls that processes before
// this one counted.
unsigned long lines_in(int fd) {
  unsigned long lines = 0;
  char buffer[4096];
  ssize_t got;
  while ((got = ::syscall(SYS_read, fd, buffer, sizeof buffer)) > 0)
    for (ssize_t i = 0; i < got; ++i)
      if (buffer[i] == '\n') ++lines;
  return lines;
}

}  // namespace

void load() {
  if (const char* text = std::getenv("FAULT_SHIM_STOP"))
    g_stop_at = fault_rules::parse_stops(text, g_signal);
  if (const char* text = std::getenv("FAULT_SHIM_STOP_TARGET")) {
    if (std::strcmp(text, "group") == 0)
      g_target = Target::Group;
    else if (std::strcmp(text, "parent") == 0)
      g_target = Target::Parent;
    else if (std::strcmp(text, "process") != 0)
      die("unknown stop target ", text);
  }
  if (const char* text = std::getenv("FAULT_SHIM_REPORT")) {
    if (std::strlen(text) >= sizeof g_report) die("report path too long", "");
    std::strcpy(g_report, text);
  }
  if (const char* text = std::getenv("FAULT_SHIM_TRACE")) {
    g_trace = raw_open(text, O_RDWR | O_CREAT | O_APPEND);
    if (g_trace < 0) die("cannot open the listing ", text);
    g_count = lines_in(g_trace);
  }
}

void before(const Call& call, RuleSet rules) {
  act_on(fault_rules::due(call.op, rules, Action::Hold), hold);
  act_on(fault_rules::due(call.op, rules, Action::Append), append);
  if (call.changes && (g_trace >= 0 || g_stop_at != 0)) {
    ++g_count;
    char line[2 * PATH_MAX + 64];
    describe(call, line, sizeof line);
    if (g_trace >= 0) put(g_trace, line);
    if (g_count == g_stop_at) stop(line);
  }
  stop_for(fault_rules::due(call.op, rules, Action::StopBefore));
}

void after_success(const Call& call, RuleSet rules) {
  stop_for(fault_rules::due(call.op, rules, Action::StopAfter));
}

}  // namespace fault_points
