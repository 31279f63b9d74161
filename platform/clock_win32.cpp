#include "platform/clock.h"

#include <windows.h>

namespace platform {

namespace {

const LocalTime* g_fixed = nullptr;

}  // namespace

LocalTime local_now() {
  if (g_fixed != nullptr) return *g_fixed;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  LocalTime result;
  result.year = now.wYear;
  result.month = now.wMonth;
  result.day = now.wDay;
  result.weekday = now.wDayOfWeek;
  result.hour = now.wHour;
  result.minute = now.wMinute;
  result.second = now.wSecond;
  return result;
}

void set_fixed_local_time(const LocalTime* fixed) { g_fixed = fixed; }

}  // namespace platform
