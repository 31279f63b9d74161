#pragma once

#include <cstddef>
#include <cstdint>

// The fault shim's rules: which calls on which paths fail, stop the
// process, or let a tosser write first, and how many get through before.
// The syntax is described at the top of fault_shim.cpp.
namespace fault_rules {

enum class Op {
  Open,
  Write,
  Copy,
  Truncate,
  Sync,
  Close,
  Rename,
  Renameat2,  // renameat2 alone: fail rules only
  Unlink,
  Mkdir,
  Rmdir
};

// What a rule does at the call it is due at.
enum class Action {
  Fail,        // the call fails with `value` as its errno, and so do later ones
  StopBefore,  // the signal `value` is raised in place of the call
  StopAfter,   // the signal `value` is raised once the call succeeded
  Append,      // `source`'s bytes go to the end of `target`, then `source`
               // is removed, before the call is made
  Hold,        // `target` is opened for appending and kept open, before the
               // call is made
};

struct Rule {
  Op op;
  Action action;
  int value;
  unsigned long allowed;  // matching calls still let through
  bool done;              // a rule of a one-time action has acted
  const char* path;       // these point into the text the rule came from
  const char* source;
  const char* target;
};

// A set of rules, one bit each.
using RuleSet = std::uint64_t;

// Reads FAULT_SHIM's `text`: Fail rules. Called at most once. Text that
// does not parse ends the process, see die().
void parse_rules(const char* text);

// Reads the stops of FAULT_SHIM_STOP's `text`. Returns the number K when
// one stop is "SIGNAME:K" (the K-th counted call, which the caller counts),
// with its signal in `signal`; else 0. The stops that name a call on a path
// are rules of this table.
unsigned long parse_stops(const char* text, int& signal);

// Reads FAULT_SHIM_APPEND's `text`: Append and Hold rules.
void parse_appends(const char* text);

// The rules that name `path`, compared byte for byte.
RuleSet rules_naming(const char* path);

// The errno the first Fail rule for `op` in `rules` fails this call with,
// or 0 to let it through; a call let through uses up one of that rule's N.
int fault(Op op, RuleSet rules);

// The rules of `action` in `rules` that are due at this call of `op`:
// their N is used up and, being one-time actions, they are marked done.
// The others for `op` use up one of their N.
RuleSet due(Op op, RuleSet rules, Action action);

const Rule& rule(int index);

// The name of `op` as rules write it.
const char* op_name(Op op);

// Says "fault_shim: " `what` `detail` on standard error and ends the
// process with kFaultShimBadRules.
[[noreturn]] void die(const char* what, const char* detail);

// Writes `size` bytes of `data`, or the whole of `text`, to the descriptor
// `fd` with the system call itself: write and stdio may be what the shim
// is failing or counting.
void put(int fd, const char* data, std::size_t size);
void put(int fd, const char* text);

}  // namespace fault_rules
