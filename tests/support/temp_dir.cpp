#include "tests/support/temp_dir.h"

#include <random>

namespace testing_support {

void TempDirTest::SetUp() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    fs::path candidate = fs::temp_directory_path() /
                         ("nodetools-" + std::to_string(random() % 1000000000));
    if (fs::create_directory(candidate)) {
      dir_ = candidate.string();
      break;
    }
  }
  fs::current_path(dir_);
}

void TempDirTest::TearDown() {
  namespace fs = std::filesystem;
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
