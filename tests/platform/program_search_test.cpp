// The program search's rules that hold on every OS. The names laid out
// carry an extension, since POSIX tries the bare name first and Windows
// never does; the test files of each OS hold the rows where they differ.
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "tests/platform/program_search_fixture.h"

namespace {

using platform_testing::ProgramSearchTest;
using platform_testing::SearchCase;

TEST_F(ProgramSearchTest, ExtensionTrial) {
  const SearchCase cases[] = {
      {"nothing", nullptr, {}, "za", false, "not found"},
      {".com", nullptr, {"za.com"}, "za", false, "./za.com"},
      {".bat", nullptr, {"za.bat"}, "za", false, "./za.bat"},
      {".cmd", nullptr, {"za.cmd"}, "za", false, "./za.cmd"},
      // The first name that exists is taken, in this order.
      {".com before .exe",
       nullptr,
       {"za.com", "za.exe"},
       "za",
       false,
       "./za.com"},
      {".exe before .bat",
       nullptr,
       {"za.exe", "za.bat"},
       "za",
       false,
       "./za.exe"},
      {".bat before .cmd",
       nullptr,
       {"za.bat", "za.cmd"},
       "za",
       false,
       "./za.bat"},
      // A dot in the file part makes the name complete.
      {"complete name", nullptr, {"za.exe"}, "za.exe", false, "./za.exe"},
      {"complete name, no extension behind it",
       nullptr,
       {"za.exe.com"},
       "za.exe",
       false,
       "not found"},
      {"other complete name, no extension behind it",
       nullptr,
       {"za.x.com"},
       "za.x",
       false,
       "not found"},
      // A dot in a directory part does not.
      {"dot in the directory, .com",
       nullptr,
       {"arc.d/za.com"},
       "arc.d/za",
       false,
       "arc.d/za.com"},
      {"dot in the directory, .exe",
       nullptr,
       {"arc.d/za.exe"},
       "arc.d/za",
       false,
       "arc.d/za.exe"},
      {"dot in the directory, .com before .exe",
       nullptr,
       {"arc.d/za.com", "arc.d/za.exe"},
       "arc.d/za",
       false,
       "arc.d/za.com"},
  };
  for (const SearchCase& c : cases) check(c);
}

// In PATH, "|" stands for the OS's separator of entries.
TEST_F(ProgramSearchTest, CurrentDirectoryThenPath) {
  const SearchCase cases[] = {
      {"an entry", "p1", {"p1/za.exe"}, "za", true, "p1/za.exe"},
      {"current directory first",
       "p1",
       {"za.exe", "p1/za.com"},
       "za",
       true,
       "./za.exe"},
      {"first entry first",
       "p1|p2",
       {"p1/za.exe", "p2/za.com"},
       "za",
       true,
       "p1/za.exe"},
      {"every extension of an entry before the next entry",
       "p1|p2",
       {"p1/za.cmd", "p2/za.com"},
       "za",
       true,
       "p1/za.cmd"},
      {"an absolute entry", "$T/p1", {"p1/za.exe"}, "za", true, "$T/p1/za.exe"},
      {"search off", "p1", {"p1/za.exe"}, "za", false, "not found"},
      {"a name with / is not searched",
       "p1",
       {"p1/sub/za.exe"},
       "sub/za",
       true,
       "not found"},
      {"a name with / in the current directory",
       "p1",
       {"sub/za.exe"},
       "sub/za",
       true,
       "sub/za.exe"},
      {"no PATH", nullptr, {"p1/za.exe"}, "za", true, "not found"},
      {"empty PATH", "", {"p1/za.exe"}, "za", true, "not found"},
  };
  for (const SearchCase& c : cases) check(c);
}

TEST_F(ProgramSearchTest, AnOverlongCandidateEndsTheSearch) {
  // An entry of many short components, so that only the whole length
  // matters; the candidate is the entry, a separator and "za".
  auto entry_of = [](std::size_t length) {
    const std::string component =
        std::string(1, platform::kPathSeparator) + "nodir-xyz";
    std::string entry;
    while (entry.size() + component.size() <= length) entry += component;
    return entry + std::string(length - entry.size(), 'x');
  };
  const std::size_t longest = platform::kMaxPathLength - 1;
  struct Case {
    std::size_t candidate_length;
    const char* expected;
  } cases[] = {{longest, "p1/za.exe"}, {longest + 1, "failed"}};
  for (const Case& c : cases) {
    const std::string entry = entry_of(c.candidate_length - 3);
    ASSERT_EQ(entry.size() + 1 + std::string("za").size(), c.candidate_length);
    const std::string what = std::to_string(c.candidate_length);
    const std::string path = entry + "|p1";
    check({what.c_str(), path.c_str(), {"p1/za.exe"}, "za", true, c.expected});
  }
}

TEST_F(ProgramSearchTest, StillThereUntilRemoved) {
  lay_out({"za.exe"});
  platform::ProgramSearch found = platform::find_program("za", false);
  ASSERT_EQ(found.outcome, platform::SearchOutcome::Found);
  EXPECT_TRUE(platform::program_still_there(found.path));
  std::filesystem::remove("za.exe");
  EXPECT_FALSE(platform::program_still_there(found.path));
}

}  // namespace
