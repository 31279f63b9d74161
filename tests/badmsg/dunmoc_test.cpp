#include "badmsg/dunmoc.h"

#include <gtest/gtest.h>

#include "badmsg/exit_codes.h"

namespace {

TEST(ReportOutOfMemoryTest, SaysSoWithoutLineEndAndGivesExitCode5) {
  testing::internal::CaptureStdout();
  int code = badmsg::report_out_of_memory();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not enough memory");
  EXPECT_EQ(code, 5);
  EXPECT_EQ(code, badmsg::kExitNoMemory);
}

}  // namespace
