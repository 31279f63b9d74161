#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

// Makes a new directory under the system's temporary directory, named so
// that no other test, in this process or in one running beside it, gets
// the same; returns its absolute path. Fails the test when it cannot.
std::string make_temp_dir();

// Gives each test a fresh temporary directory as its current directory, and
// removes the directory with everything in it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The temporary directory, as an absolute path.
  const std::string& dir() const { return dir_; }

 private:
  std::filesystem::path previous_;
  std::string dir_;
};

}  // namespace testing_support
