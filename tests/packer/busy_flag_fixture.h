// What the busy-flag tests of every OS share: a run's own identity and
// bsy_create with a log of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "packer/busy_flag.h"
#include "platform/process_identity.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace packer_testing {

// What bsy_create must overwrite.
inline const platform::Status kUnset{platform::Outcome::Other, -1};

class BusyFlagTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(platform::own_identity(own_));
    own_line_ = packer::flag_line(own_);
  }

  // bsy_create with a log of its own; returns what it logged.
  int create(packer::BusyFlag& flag, const std::string& busy_path,
             const std::string& busy_temp_path, platform::Status& error,
             std::string& logged,
             std::optional<unsigned> stale_minutes = std::nullopt) {
    std::filesystem::remove("log");
    packer::Log log;
    packer::log_open(log, "pelgrin", std::string("log"));
    testing_support::StdoutCapture out;
    int result = packer::bsy_create(flag, busy_path, busy_temp_path, log,
                                    stale_minutes, error);
    EXPECT_EQ(out.take(), "bsy_create() at \"" + busy_path + "\"\r\n")
        << busy_path;
    packer::log_close(log);
    logged = testing_support::read_file("log");
    std::filesystem::remove("log");
    return result;
  }

  platform::ProcessIdentity own_;
  std::string own_line_;
};

}  // namespace packer_testing
