/*
 * Reads the Windows local clock into LocalTime; SYSTEMTIME already counts months from 1 and
 * weekdays from 0 on Sunday, so fields copy straight.
 */
#include "platform/os_clock.h"

#include <windows.h>

namespace platform {

LocalTime os_local_now() {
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

}  // namespace platform
