// Archiver selection against the real archivers of the example
// configuration: zip, arj and 7z, found along PATH.
#include "packer/select.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/archivers.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using packer::ArchiverTable;
using packer::select_archiver;
using testing_support::tool_path;
using testing_support::write_file;
using Vector = std::optional<std::vector<std::string>>;

// The program word of the vector chosen for `bundle`, or "none".
std::string chosen(const ArchiverTable& table, const std::string& bundle,
                   const std::string& name) {
  Vector vector = select_archiver(table, bundle, name, "in/p.PKT");
  return vector ? vector->front() : "none";
}

class SelectArchiversTest : public testing_support::TempDirTest {};

// The example configuration with the real archivers: each template creates
// a bundle and adds to it, and each bundle is recognised by its signature
// whatever archiver the request names.
TEST_F(SelectArchiversTest, ExampleConfigurationWithRealArchivers) {
  ArchiverTable table;
  ASSERT_EQ(packer::load_archivers(table, "Add", std::nullopt,
                                   EXAMPLES_DIR "/compress.cfg"),
            1);
  std::filesystem::create_directories("in");
  std::filesystem::create_directories("out");
  write_file("in/0000abcd.PKT", "first packet");
  write_file("in/0000abce.PKT", "second packet");
  struct Case {
    const char* name;  // the archiver that makes the bundle
    const char* bundle;
    const char* program;  // the program its template starts
    const char* other;    // another archiver's name
    std::vector<std::string> lister;
    // 7z cannot drop the directory of a relative path.
    bool without_directory;
  } cases[] = {
      {"ZIP", "out/00010001.MO0", "zip", "ARJ", {"unzip", "-l"}, true},
      {"ARJ", "out/00010002.MO0", "arj", "7Z", {"arj", "l"}, true},
      {"7Z", "out/00010003.MO0", "7z", "ZIP", {"7z", "l"}, false},
  };
  for (const Case& c : cases) {
    Vector create = select_archiver(table, c.bundle, c.name, "in/0000abcd.PKT");
    ASSERT_TRUE(create) << c.name;
    ASSERT_EQ(create->front(), c.program) << c.name;
    testing_support::RunResult made =
        testing_support::run(tool_path(create->front()), *create);
    ASSERT_EQ(made.exit_code, 0) << c.name << made.out << made.err;

    for (const char* name : {c.other, c.name}) {
      Vector add = select_archiver(table, c.bundle, name, "in/0000abce.PKT");
      ASSERT_TRUE(add) << c.name << " asked as " << name;
      EXPECT_EQ(add->front(), c.program) << c.name << " asked as " << name;
    }
    Vector add = select_archiver(table, c.bundle, c.other, "in/0000abce.PKT");
    testing_support::RunResult added =
        testing_support::run(tool_path(add->front()), *add);
    ASSERT_EQ(added.exit_code, 0) << c.name << added.out << added.err;
    // Still recognised with two files in it.
    EXPECT_EQ(chosen(table, c.bundle, c.other), c.program) << c.name;

    std::vector<std::string> list = c.lister;
    list.push_back(c.bundle);
    testing_support::RunResult listed =
        testing_support::run(tool_path(list[0]), list);
    EXPECT_EQ(listed.exit_code, 0) << c.name << listed.err;
    EXPECT_NE(listed.out.find("0000abcd.PKT"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("0000abce.PKT"), std::string::npos) << listed.out;
    if (c.without_directory) {
      EXPECT_EQ(listed.out.find("in/"), std::string::npos) << listed.out;
    }
  }
}

}  // namespace
