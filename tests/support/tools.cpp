/*
 * Resolves a tool name through platform::find_program, falling back to the bare name for any
 * outcome other than Found.
 */
#include "platform/program_search.h"
#include "tests/support/run.h"

namespace testing_support {

std::string tool_path(const std::string& name) {
  platform::ProgramSearch found = platform::find_program(name, true);
  return found.outcome == platform::SearchOutcome::Found ? found.path : name;
}

}  // namespace testing_support
