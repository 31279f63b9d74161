#pragma once

#include <cstdint>

// The fault shim's rules: which calls on which paths fail, and how many get
// through first. The syntax is described at the top of fault_shim.cpp.
namespace fault_rules {

enum class Op { Open, Write, Close, Rename, Unlink };

// A set of rules, one bit each.
using RuleSet = std::uint64_t;

// Reads the rules from FAULT_SHIM's `text`, replacing none: it is called
// once. Text that does not parse ends the process, see die().
void parse_rules(const char* text);

// The rules that name `path`, compared byte for byte.
RuleSet rules_naming(const char* path);

// The errno the first rule for `op` in `rules` fails this call with, or 0
// to let it through; a call let through uses up one of that rule's N.
int fault(Op op, RuleSet rules);

// Says "fault_shim: " `what` `detail` on standard error and ends the
// process with kFaultShimBadRules.
[[noreturn]] void die(const char* what, const char* detail);

}  // namespace fault_rules
