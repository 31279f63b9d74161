/*
 * Reads the POSIX local clock into LocalTime, turning struct tm's offsets into calendar numbers:
 * tm_year counts from 1900 and tm_mon from 0.
 */
#include "platform/os_clock.h"

#include <ctime>

namespace platform {

LocalTime os_local_now() {
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  ::localtime_r(&now, &parts);
  LocalTime result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.weekday = parts.tm_wday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  return result;
}

}  // namespace platform
