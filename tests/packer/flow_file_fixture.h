// What the tests of flow files share on every OS: a flow file n.dlo in the
// test's directory, appended to as a request does, and one that must be
// refused.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "packer/flow_file.h"
#include "packer/log.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace packer_testing {

class FlowFileTest : public testing_support::TempDirTest {
 protected:
  // Makes n.dlo hold `before` (no file for an empty `before`, unless there
  // is one already), appends `bundle` and returns what n.dlo then holds.
  std::string append(const std::string& before, char flavour,
                     const std::string& bundle) {
    if (!before.empty() || testing_support::exists("n.dlo"))
      testing_support::write_file("n.dlo", before);
    packer::FlowFile flow;
    EXPECT_TRUE(packer::flow_open(log_, flow, "n.dlo"));
    EXPECT_TRUE(packer::flow_append(log_, flow, flavour, bundle).ok());
    return testing_support::read_file("n.dlo");
  }

  // Opens `path` as a flow file that must be refused; returns the log
  // lines written.
  std::string refused(const std::string& path) {
    packer::Log log;
    log.program_name = "pelgrin";
    packer::FlowFile flow;
    testing_support::StdoutCapture out;
    EXPECT_FALSE(packer::flow_open(log, flow, path)) << path;
    return out.take();
  }

  packer::Log log_;
};

}  // namespace packer_testing
