/*
 * Checks that report_out_of_memory prints "Not enough memory" to standard output with no line end
 * and returns 5, the value of kExitNoMemory.
 */
#include "badmsg/dunmoc.h"

#include <gtest/gtest.h>

#include "badmsg/exit_codes.h"
#include "tests/support/capture.h"

namespace {

TEST(ReportOutOfMemoryTest, SaysSoWithoutLineEndAndGivesExitCode5) {
  testing_support::StdoutCapture capture;
  int code = badmsg::report_out_of_memory();
  EXPECT_EQ(capture.take(), "Not enough memory");
  EXPECT_EQ(code, 5);
  EXPECT_EQ(code, badmsg::kExitNoMemory);
}

}  // namespace
