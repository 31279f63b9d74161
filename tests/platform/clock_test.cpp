/*
 * Checks that a fixed local time set through set_fixed_local_time is what local_now returns, and
 * that passing nullptr hands local_now back to the real clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, FixedTimeReplacesTheRealClock) {
  platform::LocalTime fixed;
  fixed.year = 2001;
  fixed.month = 8;
  fixed.day = 12;
  fixed.weekday = 0;
  fixed.hour = 1;
  fixed.minute = 27;
  fixed.second = 36;
  platform::set_fixed_local_time(&fixed);
  platform::LocalTime now = platform::local_now();
  EXPECT_EQ(now.year, 2001);
  EXPECT_EQ(now.minute, 27);
  platform::set_fixed_local_time(nullptr);

  // The real clock's values are unknown, so only lower bounds and plausible ranges of the fields
  // are checked.
  now = platform::local_now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_GE(now.weekday, 0);
  EXPECT_LE(now.weekday, 6);
}

}  // namespace
