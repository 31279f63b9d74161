/*
 * Returns the time installed by set_fixed_local_time when one is set, otherwise the OS clock's.
 */
#include "platform/clock.h"

#include "platform/os_clock.h"

namespace platform {

namespace {

const LocalTime* g_fixed = nullptr;

}  // namespace

LocalTime local_now() {
  if (g_fixed != nullptr) return *g_fixed;
  return os_local_now();
}

void set_fixed_local_time(const LocalTime* fixed) { g_fixed = fixed; }

}  // namespace platform
