#include "tests/support/fault_rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/fault_env.h"

namespace fault_rules {

namespace {

struct Rule {
  Op op;
  int error;
  unsigned long allowed;  // matching calls still let through
  const char* path;       // points into g_text
};

constexpr int kMaxRules = 64;  // one bit each in a RuleSet
constexpr std::size_t kMaxText = 16384;

// Fixed tables and no heap: calls made while the process exits, after
// destructors ran, still find the rules intact.
char g_text[kMaxText];
Rule g_rules[kMaxRules];
int g_rule_count = 0;

struct ErrorName {
  const char* name;
  int value;
};

const ErrorName kErrors[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES},
    {"EDQUOT", EDQUOT}, {"EROFS", EROFS},   {"EPERM", EPERM},
    {"ENOENT", ENOENT}, {"EEXIST", EEXIST}, {"EBUSY", EBUSY},
    {"EFBIG", EFBIG},   {"EMFILE", EMFILE}, {"ENFILE", ENFILE},
    {"EXDEV", EXDEV},   {"EINTR", EINTR},   {"EINVAL", EINVAL},
};

const struct {
  const char* name;
  Op op;
} kOps[] = {
    {"open", Op::Open},     {"write", Op::Write},   {"close", Op::Close},
    {"rename", Op::Rename}, {"unlink", Op::Unlink},
};

// Straight to the descriptor: write and stdio may be what is being failed.
void say(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t put = ::syscall(SYS_write, 2, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<std::size_t>(put);
  }
}

// Takes one rule, split in place. The path may hold ':' itself, so N is
// whatever follows the last ':' when that is all digits.
void parse_rule(char* text) {
  char* colon = std::strchr(text, ':');
  if (colon == nullptr) die("rule without errno: ", text);
  *colon = '\0';
  char* error_name = colon + 1;
  colon = std::strchr(error_name, ':');
  if (colon == nullptr) die("rule without path after ", error_name);
  *colon = '\0';
  char* path = colon + 1;
  if (g_rule_count == kMaxRules) die("too many rules at ", path);

  Rule& rule = g_rules[g_rule_count];
  bool op_known = false;
  for (const auto& op : kOps)
    if (std::strcmp(op.name, text) == 0) {
      rule.op = op.op;
      op_known = true;
    }
  if (!op_known) die("unknown operation ", text);
  rule.error = 0;
  for (const ErrorName& e : kErrors)
    if (std::strcmp(e.name, error_name) == 0) rule.error = e.value;
  if (rule.error == 0) die("unknown errno name ", error_name);

  rule.allowed = 0;
  char* last = std::strrchr(path, ':');
  if (last != nullptr && last[1] != '\0' &&
      std::strspn(last + 1, "0123456789") == std::strlen(last + 1)) {
    errno = 0;
    rule.allowed = std::strtoul(last + 1, nullptr, 10);
    if (errno != 0) die("count out of range: ", last + 1);
    *last = '\0';
  }
  if (*path == '\0') die("empty path in a rule for ", text);
  rule.path = path;
  ++g_rule_count;
}

}  // namespace

void parse_rules(const char* text) {
  if (std::strlen(text) >= kMaxText) die("FAULT_SHIM too long", "");
  std::strcpy(g_text, text);
  char* rest = g_text;
  while (rest != nullptr) {
    char* rule = rest;
    rest = std::strchr(rest, ';');
    if (rest != nullptr) *rest++ = '\0';
    if (*rule != '\0') parse_rule(rule);
  }
}

RuleSet rules_naming(const char* path) {
  RuleSet rules = 0;
  for (int i = 0; i < g_rule_count; ++i)
    if (std::strcmp(g_rules[i].path, path) == 0) rules |= RuleSet{1} << i;
  return rules;
}

int fault(Op op, RuleSet rules) {
  for (int i = 0; i < g_rule_count; ++i) {
    if ((rules >> i & 1) == 0 || g_rules[i].op != op) continue;
    Rule& rule = g_rules[i];
    if (rule.allowed == 0) return rule.error;
    --rule.allowed;
    return 0;
  }
  return 0;
}

void die(const char* what, const char* detail) {
  say("fault_shim: ");
  say(what);
  say(detail);
  say("\n");
  ::_exit(testing_support::kFaultShimBadRules);
}

}  // namespace fault_rules
