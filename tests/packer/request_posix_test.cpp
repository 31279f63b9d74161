#include "packer/request.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;
using Words = std::vector<std::string>;

const char kFakeMoveCommand[] = "fakeprog --log=move.log --move";

// Requests run in-process against a table whose archivers are copies of the
// fake program: "ZIP" appends the packet to the bundle, "ARJ" ends with
// exit code 1.
class RequestPosixTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::copy_file(FAKEPROG_PATH,
                  std::string("fakeprog") + testing_support::kProgramSuffix);
    fs::create_directories("in");
    fs::create_directories("out");
    add_archiver("ZIP", "fakeprog --log=arc.log --append %a %f", "PK");
    add_archiver("ARJ", "fakeprog --log=arc.log --exit=1 %a %f", "\x60\xea");
    run_.log.program_name = "pelgrin";
    run_.settings.move_command = kFakeMoveCommand;
  }
  void add_archiver(const std::string& name, const std::string& command,
                    const std::string& signature) {
    packer::ArchiverEntry entry;
    entry.name = name;
    entry.command = command;
    entry.sig_length = static_cast<std::uint32_t>(signature.size());
    entry.sig_bytes = signature;
    run_.archivers.entries.push_back(entry);
  }
  // Runs the request and returns the log lines it wrote.
  std::string request(Words words) {
    run_.log.file.open_write("log");
    // The busy-flag trace lines are not under test here.
    testing_support::StdoutCapture trace;
    packer::process_line(run_, words);
    trace.take();
    run_.log.file.close();
    return read_file("log");
  }
  packer::PackerRun run_;
};

// The names of one letter case are other files than those of the other:
// a packet whose name has the extension in the other case than the
// flavour asks for is a packet sent unpacked.
TEST_F(RequestPosixTest, UnpackedPacketIsMovedUnderTheBusyFlag) {
  write_file("in/p.OUT", "raw");
  EXPECT_EQ(request({"pelgrin", "in/p", "out/n", "out/n.OUT", "d"}), "");
  EXPECT_EQ(read_file("move.log"), "in/p.OUT|out/n.OUT\n");
  EXPECT_EQ(read_file("out/n.OUT"), "raw");
  EXPECT_EQ(read_file("out/n.dlo"), "#out/n.OUT\r\n");
  EXPECT_FALSE(exists("arc.log"));
  EXPECT_EQ(testing_support::list_dir("out"), (Words{"n.OUT", "n.dlo"}));
}

TEST_F(RequestPosixTest, AMoveOnlyRequestWhoseMoveFailsGoesToTheErrorFile) {
  write_file("in/p.OUT", "packet");
  run_.settings.move_command = "fakeprog --exit=1";
  EXPECT_EQ(request({"p", "in/p", "out/n", "out/n.OUT", "d"}),
            "pelgrin: Can't move file in/p.OUT to out/n.OUT\r\n");
  EXPECT_EQ(read_file("e"), "p in/p out/n out/n.OUT d \r\n");
  for (const char* side : {"S", "s", "E"}) EXPECT_FALSE(exists(side)) << side;
  EXPECT_EQ(read_file("in/p.OUT"), "packet");
  EXPECT_EQ(testing_support::list_dir("out"), Words{});
}

}  // namespace
