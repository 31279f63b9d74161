// What the in-process request tests share on every OS: a run whose
// archivers and move command are the test suite's fake program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packer/request.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace request_testing {

using Words = std::vector<std::string>;

inline constexpr char kFakeMoveCommand[] = "fakeprog --log=move.log --move";

// Requests run in-process against a table whose archivers are copies of the
// fake program: "ZIP" appends the packet to the bundle, "ARJ" ends with
// exit code 1.
class RequestTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(
        FAKEPROG_PATH,
        std::string("fakeprog") + testing_support::kProgramSuffix);
    std::filesystem::create_directories("in");
    std::filesystem::create_directories("out");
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
    // As the run does before it ends: the request's work made durable.
    run_.group.commit();
    trace.take();
    run_.log.file.close();
    return testing_support::read_file("log");
  }
  packer::PackerRun run_;
};

}  // namespace request_testing
