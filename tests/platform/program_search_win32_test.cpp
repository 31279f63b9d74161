// The program search as Windows makes it: the extensions without the bare
// name, a directory counting as found, letter case ignored, ";" between
// PATH entries with double quotes, a name with "\" searched along PATH,
// and errors other than "not found" ending the search but at network
// entries.
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include "tests/platform/program_search_fixture.h"

namespace platform_testing {
extern const char kPathListSeparator = ';';
}  // namespace platform_testing

namespace {

using platform_testing::SearchCase;

class ProgramSearchWin32Test : public platform_testing::ProgramSearchTest {};

TEST_F(ProgramSearchWin32Test, ExtensionTrial) {
  const SearchCase cases[] = {
      {"the bare name is no candidate",
       nullptr,
       {"za"},
       "za",
       false,
       "not found"},
      {"the bare name is passed over",
       nullptr,
       {"za", "za.cmd"},
       "za",
       false,
       "./za.cmd"},
      // A directory exists as much as a file does; starting it fails.
      {"a directory ends the trial",
       nullptr,
       {"za.com/", "za.exe"},
       "za",
       false,
       "./za.com"},
      {"a directory alone", nullptr, {"za.exe/"}, "za", false, "./za.exe"},
      {"letter case", nullptr, {"za.exe"}, "ZA.EXE", false, "./ZA.EXE"},
      // A dot in a directory part does not make the name complete, whichever
      // separator stands before the file part.
      {"dot in the directory, \\",
       nullptr,
       {"arc.d/za.exe"},
       "arc.d\\za",
       false,
       "arc.d/za.exe"},
      {"dot in the directory, \\, .com before .exe",
       nullptr,
       {"arc.d/za.com", "arc.d/za.exe"},
       "arc.d\\za",
       false,
       "arc.d/za.com"},
  };
  for (const SearchCase& c : cases) check(c);
}

TEST_F(ProgramSearchWin32Test, CurrentDirectoryThenPath) {
  const SearchCase cases[] = {
      {"a directory of the name ends the search",
       "p1",
       {"za.com/", "p1/za.exe"},
       "za",
       true,
       "./za.com"},
      {"runs of ;, trailing separators, missing entries",
       ";;nodir;p1\\;p1/;p2\\;",
       {"p1/", "p2/za.exe"},
       "za",
       true,
       "p2/za.exe"},
      {"; between quotes belongs to the entry",
       "\"$T\\a;b\";p2",
       {"a;b/za.exe", "p2/za.com"},
       "za",
       true,
       "$T/a;b/za.exe"},
      {"quotes anywhere are removed",
       "p\"2\";p1",
       {"p2/za.exe", "p1/za.com"},
       "za",
       true,
       "p2/za.exe"},
      {"absolute entries",
       "$T\\p1;$T\\p2\\",
       {"p2/za.exe"},
       "za",
       true,
       "$T/p2/za.exe"},
      {"a name with \\ is searched",
       "p1",
       {"p1/sub/za.exe"},
       "sub\\za",
       true,
       "p1/sub/za.exe"},
  };
  for (const SearchCase& c : cases) check(c);
}

// An entry that fails with anything but "not found" ends the search, as a
// name the system refuses does; a network entry does not, whatever it
// fails with.
TEST_F(ProgramSearchWin32Test, NotFoundAndOtherErrors) {
  const SearchCase cases[] = {
      {"found", "p1", {"p1/za.exe"}, "za", true, "p1/za.exe"},
      {"no such directory", "nodir;p1", {"p1/za.exe"}, "za", true, "p1/za.exe"},
      {"no such drive",
       "Q:\\nodrive;p1",
       {"p1/za.exe"},
       "za",
       true,
       "p1/za.exe"},
      {"a wildcard", "p*1;p1", {"p1/za.exe"}, "za", true, "failed"},
      {"a character names may not hold",
       "p<1;p1",
       {"p1/za.exe"},
       "za",
       true,
       "failed"},
      {"no such host",
       "\\\\nohost\\share;p1",
       {"p1/za.exe"},
       "za",
       true,
       "p1/za.exe"},
      {"no such host, with /",
       "//nohost/share;p1",
       {"p1/za.exe"},
       "za",
       true,
       "p1/za.exe"},
      {"a host name refused",
       "\\\\*bad\\share;p1",
       {"p1/za.exe"},
       "za",
       true,
       "p1/za.exe"},
  };
  for (const SearchCase& c : cases) check(c);
}

// A directory counts as existing here, so it is still there.
TEST_F(ProgramSearchWin32Test, ADirectoryIsStillThere) {
  lay_out({"za.exe/"});
  EXPECT_TRUE(platform::program_still_there("za.exe"));
}

}  // namespace
