#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;

class FaultShimTest : public testing_support::TempDirTest {};

struct FileState {
  const char* path;
  const char* bytes;  // nullptr: the file must not exist
};

// Whether the program gets the shim, or only FAULT_SHIM in its environment.
enum class Load { Shim, RulesOnly };

struct Case {
  const char* label;
  Load load;
  const char* rules;
  std::vector<std::string> calls;
  int exit_code;
  std::string out;
  std::vector<FileState> files;
};

// One line of file_calls' report of a failed call.
std::string failed(const char* call, const char* file, int error) {
  return std::string(call) + " " + file + " " + std::to_string(error) + "\n";
}

// Runs file_calls in `dir`, which the case has to itself so that files of
// one case cannot answer for another.
void check(const Case& c, const std::string& dir) {
  std::filesystem::create_directory(dir);
  std::vector<std::string> argv = {"file_calls"};
  argv.insert(argv.end(), c.calls.begin(), c.calls.end());
  std::vector<std::string> env =
      c.load == Load::Shim
          ? testing_support::fault_shim_env(c.rules)
          : std::vector<std::string>{std::string("FAULT_SHIM=") + c.rules};
  testing_support::RunResult result =
      testing_support::run(FILE_CALLS_PATH, argv, dir, env);
  EXPECT_EQ(result.exit_code, c.exit_code) << c.label << "\n" << result.err;
  EXPECT_EQ(result.out, c.out) << c.label;
  for (const FileState& f : c.files) {
    std::string path = dir + "/" + f.path;
    if (f.bytes == nullptr)
      EXPECT_FALSE(exists(path)) << c.label << ": " << f.path;
    else
      EXPECT_EQ(read_file(path), f.bytes) << c.label << ": " << f.path;
  }
}

void check_all(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    check(cases[i], "case" + std::to_string(i));
}

TEST_F(FaultShimTest, WriteRulesFailTheNamedFileOnly) {
  check_all({
      {"descriptor write",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--write=a.txt:one", "--write=b.txt:two"},
       4,
       failed("write", "a.txt", ENOSPC),
       {{"a.txt", ""}, {"b.txt", "two"}}},
      {"stdio write fails its flush and close too",
       Load::Shim,
       "write:EIO:a.txt",
       {"--fwrite=a.txt:one", "--fwrite=b.txt:two"},
       4,
       failed("fwrite", "a.txt", EIO) + failed("fflush", "a.txt", EIO) +
           failed("fclose", "a.txt", EIO),
       {{"a.txt", ""}, {"b.txt", "two"}}},
      {"N descriptor writes through, counted across opens",
       Load::Shim,
       "write:EDQUOT:a.txt:2",
       {"--write=a.txt:1,2,3", "--write=a.txt:4"},
       4,
       failed("write", "a.txt", EDQUOT) + failed("write", "a.txt", EDQUOT),
       {{"a.txt", "12"}}},
      {"N stdio writes through, and they land",
       Load::Shim,
       "write:ENOSPC:a.txt:1",
       {"--fwrite=a.txt:1,2"},
       4,
       failed("fwrite", "a.txt", ENOSPC) + failed("fflush", "a.txt", ENOSPC) +
           failed("fclose", "a.txt", ENOSPC),
       {{"a.txt", "1"}}},
      {"flush and close pass while no write was refused",
       Load::Shim,
       "write:ENOSPC:a.txt:2",
       {"--fwrite=a.txt:1,2"},
       0,
       "",
       {{"a.txt", "12"}}},
      {"a path spelled differently is another path",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--write=./a.txt:x", "--fwrite=./a.txt:y"},
       0,
       "",
       {{"a.txt", "xy"}}},
      {"the rules alone, without the preload, do nothing",
       Load::RulesOnly,
       "write:ENOSPC:a.txt",
       {"--write=a.txt:x", "--fwrite=a.txt:y"},
       0,
       "",
       {{"a.txt", "xy"}}},
  });
}

TEST_F(FaultShimTest, OpenAndCloseRulesAct) {
  check_all({
      {"open",
       Load::Shim,
       "open:EACCES:a.txt",
       {"--write=a.txt:x", "--fwrite=a.txt:y", "--write=b.txt:z"},
       4,
       failed("open", "a.txt", EACCES) + failed("fopen", "a.txt", EACCES),
       {{"a.txt", nullptr}, {"b.txt", "z"}}},
      {"open after N",
       Load::Shim,
       "open:ENOENT:a.txt:1",
       {"--write=a.txt:x", "--fwrite=a.txt:y"},
       4,
       failed("fopen", "a.txt", ENOENT),
       {{"a.txt", "x"}}},
      {"descriptor close, still closed",
       Load::Shim,
       "close:EIO:a.txt",
       {"--write=a.txt:x", "--write=b.txt:y"},
       4,
       failed("close", "a.txt", EIO),
       {{"a.txt", "x"}, {"b.txt", "y"}}},
      {"stdio close",
       Load::Shim,
       "close:EROFS:a.txt",
       {"--fwrite=a.txt:x", "--fwrite=b.txt:y"},
       4,
       failed("fclose", "a.txt", EROFS),
       {{"a.txt", "x"}, {"b.txt", "y"}}},
      {"close after N",
       Load::Shim,
       "close:EIO:a.txt:1",
       {"--write=a.txt:x", "--fwrite=a.txt:y"},
       4,
       failed("fclose", "a.txt", EIO),
       {{"a.txt", "xy"}}},
      {"several rules",
       Load::Shim,
       "open:EPERM:a.txt;write:ENOSPC:b.txt",
       {"--write=a.txt:x", "--write=b.txt:y", "--write=c.txt:z"},
       4,
       failed("open", "a.txt", EPERM) + failed("write", "b.txt", ENOSPC),
       {{"a.txt", nullptr}, {"b.txt", ""}, {"c.txt", "z"}}},
  });
}

TEST_F(FaultShimTest, RenameAndUnlinkRulesAct) {
  check_all({
      {"rename from the path",
       Load::Shim,
       "rename:EPERM:a.txt",
       {"--write=a.txt:x", "--write=b.txt:y", "--rename=a.txt:c.txt",
        "--rename=b.txt:d.txt"},
       4,
       failed("rename", "a.txt", EPERM),
       {{"a.txt", "x"},
        {"c.txt", nullptr},
        {"b.txt", nullptr},
        {"d.txt", "y"}}},
      {"rename to the path",
       Load::Shim,
       "rename:EACCES:c.txt",
       {"--write=a.txt:x", "--rename=a.txt:c.txt"},
       4,
       failed("rename", "a.txt", EACCES),
       {{"a.txt", "x"}, {"c.txt", nullptr}}},
      {"renameat2",
       Load::Shim,
       "rename:ENOSPC:b.txt",
       {"--write=a.txt:x", "--renameat2=a.txt:b.txt"},
       4,
       failed("renameat2", "a.txt", ENOSPC),
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
      {"link",
       Load::Shim,
       "rename:EROFS:b.txt",
       {"--write=a.txt:x", "--link=a.txt:b.txt"},
       4,
       failed("link", "a.txt", EROFS),
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
      {"rename after N",
       Load::Shim,
       "rename:EIO:b.txt:1",
       {"--write=a.txt:x", "--renameat2=a.txt:b.txt", "--link=b.txt:a.txt"},
       4,
       failed("link", "b.txt", EIO),
       {{"a.txt", nullptr}, {"b.txt", "x"}}},
      {"unlink",
       Load::Shim,
       "unlink:EACCES:a.txt",
       {"--write=a.txt:x", "--write=b.txt:y", "--unlink=a.txt",
        "--unlink=b.txt"},
       4,
       failed("unlink", "a.txt", EACCES),
       {{"a.txt", "x"}, {"b.txt", nullptr}}},
  });
}

TEST_F(FaultShimTest, ProgramsStartedUnderTheShimRunWithoutIt) {
  check_all({
      {"the program itself",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--env=LD_PRELOAD", "--env=FAULT_SHIM"},
       0,
       "LD_PRELOAD unset\nFAULT_SHIM unset\n",
       {}},
      {"a child",
       Load::Shim,
       "write:ENOSPC:a.txt",
       {"--run", FILE_CALLS_PATH, "file_calls", "--env=LD_PRELOAD",
        "--env=FAULT_SHIM", "--write=a.txt:x"},
       0,
       "LD_PRELOAD unset\nFAULT_SHIM unset\n",
       {{"a.txt", "x"}}},
      {"without the shim the variable is seen",
       Load::RulesOnly,
       "write:ENOSPC:a.txt",
       {"--env=FAULT_SHIM"},
       0,
       "FAULT_SHIM=write:ENOSPC:a.txt\n",
       {}},
  });
}

TEST_F(FaultShimTest, RulesThatDoNotParseStopTheProgram) {
  const char* rules[] = {
      "write:ENOSUCH:a.txt",
      "scribble:EIO:a.txt",
      "write:EIO:",
      "write:EIO",
      "write",
      "write:EIO:a.txt:99999999999999999999999",
      "write:EIO:b.txt;open:EIO:",
  };
  for (const char* r : rules) {
    testing_support::RunResult result =
        testing_support::run(FILE_CALLS_PATH, {"file_calls", "--write=a.txt:x"},
                             ".", testing_support::fault_shim_env(r));
    EXPECT_EQ(result.exit_code, testing_support::kFaultShimBadRules) << r;
    EXPECT_NE(result.err.find("fault_shim: "), std::string::npos) << r << "\n"
                                                                  << result.err;
    EXPECT_FALSE(exists("a.txt")) << r;
  }
}

}  // namespace
