// The packer as sysops run it, with the real archivers: the packing tests
// with zip, and bundles that zip, arj and 7z share.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::lists;
using pelgrin_testing::PelgrinPackTest;
using pelgrin_testing::PelgrinTest;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

INSTANTIATE_TEST_SUITE_P(RealZip, PelgrinPackTest,
                         testing::Values(pelgrin_testing::kRealZip));

// An existing bundle is extended by the archiver whose format it has, not
// by the one the request names, with the example configuration.
TEST_F(PelgrinTest, ExistingBundlesKeepTheirFormat) {
  write_file("compress.cfg", example_config());
  for (const pelgrin_testing::RealArchiver& archiver :
       {pelgrin_testing::kArj, pelgrin_testing::k7z}) {
    const char* row = archiver.name;
    remove_all_in("out");
    write_file("in/a.OUT", "first packet");
    write_file("in/b.OUT", "second packet");
    write_file("hobrun.bat", std::string("p in/a out/n out/n.MO0 # ") + row +
                                 "\r\np in/b out/n out/n.MO0 # ZIP\r\n");
    RunResult result = pelgrin({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"), "") << row;
    EXPECT_FALSE(exists("E")) << row;
    EXPECT_FALSE(exists("S")) << row;
    EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n") << row;
    pelgrin_testing::Inspection bundle = pelgrin_testing::inspect(archiver);
    EXPECT_EQ(bundle.test_exit_code, 0) << row;
    EXPECT_TRUE(lists(bundle, archiver.first)) << row << bundle.listing;
    EXPECT_TRUE(lists(bundle, archiver.second)) << row << bundle.listing;
    EXPECT_TRUE(fs::is_empty("in")) << row;
  }
}

}  // namespace
