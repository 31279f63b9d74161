// Runs the built dunmoc as the tosser's batch files do, in a directory of
// its own, and looks at its output, exit code and files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::RunResult;
using testing_support::write_file;

const char kUsage[] =
    "\r\n\r\nSmall utility writing 'Bad message' for orvane\r\n"
    "Usage:\r\n"
    "dunmoc [Flickets] addresse areatag\r\n"
    "\r\nFlickets:\r\n"
    "-ctarnlist.cfg\t- override tarnlist.cfg file\r\n"
    "-d\t\t- Clean previously created messages\r\n"
    "--help -?\t- this help\r\n";

class DunmocTest : public testing_support::TempDirTest {
 protected:
  RunResult dunmoc(const std::vector<std::string>& args,
                   const std::string& where = ".") {
    std::vector<std::string> argv = {"dunmoc"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(DUNMOC_PATH, argv, where);
  }
};

TEST_F(DunmocTest, UsageText) {
  const std::vector<std::string> cases[] = {
      {},
      {"-?"},
      {"-?x"},
      {"--HELP"},
      {"2:5020/1", "--help", "TAG"},
      // The configuration file is not opened before the usage request.
      {"-cmissing.cfg", "-?"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string row;
    for (const std::string& a : args) row += " " + a;
    RunResult result = dunmoc(args);
    EXPECT_EQ(result.exit_code, 3) << row;
    EXPECT_EQ(result.out, kUsage) << row;
    EXPECT_EQ(result.err, "") << row;
  }
}

TEST_F(DunmocTest, FailuresAndTheirExitCodes) {
  struct Case {
    std::optional<std::string> config;  // tarnlist.cfg; none: no file
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  const std::string good = "Address 2:5020/100\nBadArea BAD bad\n";
  const Case cases[] = {
      {std::nullopt, {"2:5020/1", "TAG"},
       "Can't open config file tarnlist.cfg", 1},
      {std::nullopt, {"-d"}, "Can't open config file tarnlist.cfg", 1},
      {good, {"-c", "2:5020/1", "TAG"}, "Can't open config file ", 1},
      // A directory is no configuration file.
      {good, {"-cbad", "-d"}, "Can't open config file bad", 1},
      // The file is opened before the arguments are counted.
      {std::nullopt, {"2:5020/1"}, "Can't open config file tarnlist.cfg", 1},
      {good, {"2:5020/1"}, "Wrong number of parametres", 3},
      {good, {"-help"}, "Wrong number of parametres", 3},
      {"Address\r\nBadArea BAD bad\r\n", {"2:5020/1", "TAG"},
       "Wrong Address line: \"Address\r\r\n\"\r\n", 2},
      {"Address 1:2/3\r\nBadArea bad\r\n", {"-d"},
       "Wrong BadArea line: \"BadArea bad\r\r\n\"\r\n", 2},
      // Without a BadArea line there is no directory to write to or clean.
      {"Address 2:5020/100\n", {"2:5020/1", "TAG"},
       "No BadArea line in tarnlist.cfg", 2},
      {"", {"-d"}, "No BadArea line in tarnlist.cfg", 2},
      {"BadArea BAD nodir\n", {"-D"}, "", 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string where = "case" + std::to_string(index++);
    std::filesystem::create_directories(where + "/bad");
    if (c.config) write_file(where + "/tarnlist.cfg", *c.config);
    RunResult result = dunmoc(c.args, where);
    EXPECT_EQ(result.out, c.out) << where;
    EXPECT_EQ(result.exit_code, c.exit_code) << where;
    EXPECT_TRUE(std::filesystem::is_empty(where + "/bad")) << where;
  }
}

TEST_F(DunmocTest, GarbageAndLongLinesInTheConfiguration) {
  std::string garbage;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(seed >> 24));
  }
  std::filesystem::create_directory("bad");

  write_file("tarnlist.cfg", garbage);
  RunResult only_garbage = dunmoc({"2:5020/1", "TAG"});
  EXPECT_EQ(only_garbage.out, "No BadArea line in tarnlist.cfg");
  EXPECT_EQ(only_garbage.exit_code, 2);

  const std::string long_line(100000, 'z');
  write_file("tarnlist.cfg", garbage + "\n" + long_line + "\n" +
                                 "Address 2:5020/100\nBadArea BAD bad\n");
  RunResult after_garbage = dunmoc({"2:5020/1", "TAG"});
  EXPECT_EQ(after_garbage.out, "");
  EXPECT_EQ(after_garbage.exit_code, 0);
}

}  // namespace
