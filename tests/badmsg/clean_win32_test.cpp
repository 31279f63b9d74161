#include "badmsg/clean.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "badmsg/exit_codes.h"
#include "tests/badmsg/clean_fixture.h"
#include "tests/support/files.h"

namespace {

using badmsg_testing::message_from;
using testing_support::exists;
using testing_support::write_file;

// Where Windows shows through: a read-only file, and a directory the
// search yields.
class CleanWin32Test : public badmsg_testing::CleanTest {};

// A directory whose name matches is yielded by the search and cannot be
// read as a message; a read-only message cannot be deleted. Each is
// reported, without a line end, and the run goes on.
TEST_F(CleanWin32Test, EntriesThatCannotBeReadOrDeletedAreReported) {
  std::filesystem::create_directory("bad/sub.MSG");
  write_file("bad/sub.MSG/1.MSG", message_from("Dunmoc"));
  write_file("bad/2.MSG", message_from("Dunmoc"));
  ASSERT_TRUE(::SetFileAttributesA("bad\\2.MSG", FILE_ATTRIBUTE_READONLY));
  write_file("bad/3.msg", message_from("Dunmoc"));
  std::string out;
  EXPECT_EQ(clean(out), badmsg::kExitDone);
  ::SetFileAttributesA("bad\\2.MSG", FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(out.find("Error reading file bad\\sub.MSG"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Error deleting file bad\\2.MSG"), std::string::npos)
      << out;
  EXPECT_EQ(out.size(), std::string("Error reading file bad\\sub.MSG"
                                    "Error deleting file bad\\2.MSG")
                            .size());
  EXPECT_TRUE(exists("bad/sub.MSG/1.MSG"));
  EXPECT_TRUE(exists("bad/2.MSG"));
  EXPECT_FALSE(exists("bad/3.msg"));
}

}  // namespace
