// The current local date and time.
#pragma once

namespace platform {

struct LocalTime {
  int year = 0;     // full year, such as 2001
  int month = 0;    // 1 to 12
  int day = 0;      // 1 to 31
  int weekday = 0;  // 0 = Sunday to 6 = Saturday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalTime local_now();

// Makes local_now() return `fixed` from now on, so tests get a known time;
// nullptr returns to the real clock. The pointee must outlive its use.
void set_fixed_local_time(const LocalTime* fixed);

}  // namespace platform
