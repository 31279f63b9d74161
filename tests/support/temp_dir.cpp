/*
 * Moves each test into a new temporary directory, and afterwards back to the previous current
 * directory before removing the temporary one.
 */
#include "tests/support/temp_dir.h"

namespace testing_support {

void TempDirTest::SetUp() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path();
  dir_ = make_temp_dir();
  // A failed assertion returns from SetUp before the current directory changes.
  ASSERT_FALSE(dir_.empty());
  fs::current_path(dir_);
}

void TempDirTest::TearDown() {
  namespace fs = std::filesystem;
  // The directory is left before its removal; owner permissions are then added to it and to each
  // subdirectory so that remove_all can empty them.
  fs::current_path(previous_);
  std::error_code ignored;
  // Tests may leave entries without write permission behind.
  for (auto it = fs::recursive_directory_iterator(dir_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  }
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(dir_, ignored);
}

}  // namespace testing_support
