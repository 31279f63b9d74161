/*
 * Builds the environment entries that preload the fault shim.
 */
#include "tests/support/fault_env.h"

#include <cstdlib>

namespace testing_support {

std::vector<std::string> fault_shim_env(const std::string& rules) {
  std::string asan = "ASAN_OPTIONS=";
  if (const char* previous = std::getenv("ASAN_OPTIONS")) {
    asan += previous;
    asan += ":";
  }
  // With ASAN_OPTIONS=a=1 this gives ASAN_OPTIONS=a=1:verify_asan_link_order=0.
  asan += "verify_asan_link_order=0";
  return {std::string("LD_PRELOAD=") + FAULT_SHIM_PATH, "FAULT_SHIM=" + rules,
          asan};
}

}  // namespace testing_support
