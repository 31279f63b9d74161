#include "tests/support/fault_rules.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/fault_env.h"

namespace fault_rules {

namespace {

constexpr int kMaxRules = 64;  // one bit each in a RuleSet
constexpr std::size_t kMaxText = 16384;

// Fixed tables and no heap: calls made while the process exits, after
// destructors ran, still find the rules intact. Every text read is copied
// into g_text, behind the ones before, and its rules point into the copy.
char g_text[kMaxText];
std::size_t g_text_used = 0;
Rule g_rules[kMaxRules];
int g_rule_count = 0;

struct Name {
  const char* name;
  int value;
};

const Name kErrors[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES},
    {"EDQUOT", EDQUOT}, {"EROFS", EROFS},   {"EPERM", EPERM},
    {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EBUSY", EBUSY},
    {"EFBIG", EFBIG},   {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
    {"EXDEV", EXDEV},   {"EINTR", EINTR},   {"EINVAL", EINVAL},
};

const Name kSignals[] = {
    {"SIGKILL", SIGKILL}, {"SIGSTOP", SIGSTOP}, {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},   {"SIGABRT", SIGABRT},
};

const struct {
  const char* name;
  Op op;
} kOps[] = {
    {"open", Op::Open},           {"write", Op::Write},
    {"copy", Op::Copy},           {"truncate", Op::Truncate},
    {"sync", Op::Sync},           {"close", Op::Close},
    {"rename", Op::Rename},       {"unlink", Op::Unlink},
    {"mkdir", Op::Mkdir},         {"rmdir", Op::Rmdir},
    {"renameat2", Op::Renameat2},
};

// The value of `name` in `table`, or 0.
template <std::size_t N>
int value_of(const Name (&table)[N], const char* name) {
  for (const Name& entry : table)
    if (std::strcmp(entry.name, name) == 0) return entry.value;
  return 0;
}

// A copy of `text` in g_text that the rules may split and point into.
char* keep(const char* text) {
  std::size_t length = std::strlen(text);
  if (length >= kMaxText - g_text_used) die("rules too long: ", text);
  char* copy = g_text + g_text_used;
  std::memcpy(copy, text, length + 1);
  g_text_used += length + 1;
  return copy;
}

// Splits `text` at the first `separator`; returns what follows it, or dies
// when there is none.
char* split(char* text, char separator, const char* missing) {
  char* at = std::strchr(text, separator);
  if (at == nullptr) die(missing, text);
  *at = '\0';
  return at + 1;
}

Rule& new_rule(const char* where) {
  if (g_rule_count == kMaxRules) die("too many rules at ", where);
  Rule& rule = g_rules[g_rule_count++];
  rule = Rule{};
  return rule;
}

// Reads the operation `op` and "path" or "path:N" into `rule`. The path
// may hold ':' itself, so N is whatever follows the last ':' when that is
// all digits.
void parse_match(const char* op, char* path, Rule& rule) {
  bool op_known = false;
  for (const auto& known : kOps)
    if (std::strcmp(known.name, op) == 0) {
      rule.op = known.op;
      op_known = true;
    }
  if (!op_known) die("unknown operation ", op);
  char* last = std::strrchr(path, ':');
  if (last != nullptr && last[1] != '\0' &&
      std::strspn(last + 1, "0123456789") == std::strlen(last + 1)) {
    errno = 0;
    rule.allowed = std::strtoul(last + 1, nullptr, 10);
    if (errno != 0) die("count out of range: ", last + 1);
    *last = '\0';
  }
  if (*path == '\0') die("empty path in a rule for ", op);
  rule.path = path;
}

// The wrapper of renameat2 asks for its own fail rules only: a stop or a
// write of the tosser named by it would never come.
void expect_not_renameat2(const Rule& rule, const char* where) {
  if (rule.op == Op::Renameat2) die("renameat2 takes fail rules only: ", where);
}

// Calls `parse` on each entry of `text` separated by ';'.
void each_entry(const char* text, void (*parse)(char*)) {
  char* rest = keep(text);
  while (rest != nullptr) {
    char* entry = rest;
    rest = std::strchr(rest, ';');
    if (rest != nullptr) *rest++ = '\0';
    if (*entry != '\0') parse(entry);
  }
}

// "op:ERRNAME:path[:N]"
void parse_fail(char* text) {
  Rule& rule = new_rule(text);
  char* error_name = split(text, ':', "rule without errno: ");
  char* path = split(error_name, ':', "rule without path after ");
  rule.action = Action::Fail;
  rule.value = value_of(kErrors, error_name);
  if (rule.value == 0) die("unknown errno name ", error_name);
  parse_match(text, path, rule);
}

// "SOURCE>TARGET@op:path[:N]", or ">TARGET@op:path[:N]" to hold TARGET.
void parse_append(char* text) {
  Rule& rule = new_rule(text);
  char* op = split(text, '@', "append without a call: ");
  char* path = split(op, ':', "append without a path: ");
  char* target = split(text, '>', "append without '>': ");
  if (*target == '\0') die("append without a target: ", text);
  rule.action = *text == '\0' ? Action::Hold : Action::Append;
  rule.source = text;
  rule.target = target;
  parse_match(op, path, rule);
  expect_not_renameat2(rule, path);
}

// The counted stop of FAULT_SHIM_STOP, when there is one.
unsigned long g_stop_count = 0;
int g_stop_signal = 0;

// "SIGNAME:K", or "SIGNAME:before|after:op:path[:N]".
void parse_stop(char* text) {
  char* point = split(text, ':', "stop without a point: ");
  int signal = value_of(kSignals, text);
  if (signal == 0) die("unknown signal name ", text);
  if (std::strspn(point, "0123456789") == std::strlen(point)) {
    if (g_stop_count != 0) die("a second counted stop: ", point);
    errno = 0;
    g_stop_count = std::strtoul(point, nullptr, 10);
    if (g_stop_count == 0 || errno != 0)
      die("stop count out of range: ", point);
    g_stop_signal = signal;
    return;
  }
  char* op = split(point, ':', "stop without a call: ");
  char* path = split(op, ':', "stop without a path: ");
  Rule& rule = new_rule(point);
  if (std::strcmp(point, "before") == 0)
    rule.action = Action::StopBefore;
  else if (std::strcmp(point, "after") == 0)
    rule.action = Action::StopAfter;
  else
    die("stop neither before nor after: ", point);
  rule.value = signal;
  parse_match(op, path, rule);
  expect_not_renameat2(rule, path);
}

}  // namespace

void parse_rules(const char* text) { each_entry(text, parse_fail); }

unsigned long parse_stops(const char* text, int& signal) {
  each_entry(text, parse_stop);
  if (g_stop_count != 0) signal = g_stop_signal;
  return g_stop_count;
}

void parse_appends(const char* text) { each_entry(text, parse_append); }

RuleSet rules_naming(const char* path) {
  RuleSet rules = 0;
  for (int i = 0; i < g_rule_count; ++i)
    if (std::strcmp(g_rules[i].path, path) == 0) rules |= RuleSet{1} << i;
  return rules;
}

int fault(Op op, RuleSet rules) {
  for (int i = 0; i < g_rule_count; ++i) {
    Rule& rule = g_rules[i];
    if ((rules >> i & 1) == 0 || rule.op != op || rule.action != Action::Fail)
      continue;
    if (rule.allowed == 0) return rule.value;
    --rule.allowed;
    return 0;
  }
  return 0;
}

RuleSet due(Op op, RuleSet rules, Action action) {
  RuleSet result = 0;
  for (int i = 0; i < g_rule_count; ++i) {
    Rule& rule = g_rules[i];
    if ((rules >> i & 1) == 0 || rule.op != op || rule.action != action ||
        rule.done)
      continue;
    if (rule.allowed > 0) {
      --rule.allowed;
      continue;
    }
    rule.done = true;
    result |= RuleSet{1} << i;
  }
  return result;
}

const Rule& rule(int index) { return g_rules[index]; }

const char* op_name(Op op) {
  for (const auto& entry : kOps)
    if (entry.op == op) return entry.name;
  return "?";
}

void put(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::syscall(SYS_write, fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

void die(const char* what, const char* detail) {
  put(2, "fault_shim: ");
  put(2, what);
  put(2, detail);
  put(2, "\n");
  ::_exit(testing_support::kFaultShimBadRules);
}

}  // namespace fault_rules
