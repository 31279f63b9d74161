#pragma once

#include "tests/support/fault_rules.h"

// The fault shim beyond failing calls: it counts the calls that change a
// file and lists them, stops the process at one of them as a crash or a
// power cut would, and writes for a tosser that works while the program
// runs. The variables are described at the top of fault_shim.cpp.
namespace fault_points {

// A call the shim sees.
struct Call {
  const char* name;  // the function called, as the listing names it
  fault_rules::Op op;
  const char* path;         // the path it names; nullptr: it acts on `fd`
  const char* second_path;  // the new name of a rename or link, or nullptr
  int fd;
  bool changes;  // it changes a file, and so is counted
};

// Reads the count and the stop from the environment; called once at load
// in a process that acts. Text that does not parse ends the process.
void load();

// Before `call` is made: the tosser's writes due at it; then, when it
// changes a file, its number and its line in the listing; then the stop,
// when one is due. `rules` are the rules that name its path.
void before(const Call& call, fault_rules::RuleSet rules);

// After `call` succeeded: the stop, when one is due after it.
void after_success(const Call& call, fault_rules::RuleSet rules);

}  // namespace fault_points
