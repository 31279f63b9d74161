#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A program whose FAULT_SHIM does not parse ends at load with this exit
// code and a message on standard error, so a mistyped rule cannot pass for
// a fault the program survived.
constexpr int kFaultShimBadRules = 125;

// The environment entries, for testing_support::run, that preload the fault
// shim into the program with `rules` as its FAULT_SHIM; the rule syntax is
// described at the top of tests/support/fault_shim.cpp. ASan wants its
// runtime first among a program's libraries and stops otherwise; the shim
// does not need that, so a sanitized program is told not to check, keeping
// the other ASAN_OPTIONS the test runs with.
std::vector<std::string> fault_shim_env(const std::string& rules);

}  // namespace testing_support
