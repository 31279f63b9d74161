// Runs the built dunmoc as the tosser's batch files do, in a directory of
// its own, and looks at its output, exit code and files.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "badmsg/msg_header.h"
#include "common/version.h"
#include "platform/file.h"
#include "tests/badmsg/dunmoc_e2e_fixture.h"
#include "tests/badmsg/usage_text.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

using badmsg_testing::DunmocTest;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

// True when `three` is one of the three-letter names in `names`.
bool is_name(const std::string& names, const std::string& three) {
  // Steps by three, so only whole names match: "SunMon" holds "unM" at offset 1, but that offset
  // is never compared.
  for (std::size_t at = 0; at < names.size(); at += 3)
    if (names.compare(at, 3, three) == 0) return true;
  return false;
}

// The 20 bytes of a date field: "Www DD Mmm YY HH:MM" and a NUL.
bool looks_like_date(const std::string& field) {
  if (field.size() != 20) return false;
  // The digit places of "Www DD Mmm YY HH:MM": day 4-5, year 11-12, hour 14-15, minute 17-18. The
  // letters sit at 0-2 and 7-9, blanks at 3, 6, 10 and 13, a colon at 16 and the NUL at 19.
  for (std::size_t at : {4, 5, 11, 12, 14, 15, 17, 18})
    if (!std::isdigit(static_cast<unsigned char>(field[at]))) return false;
  return is_name("SunMonTueWedThuFriSat", field.substr(0, 3)) &&
         is_name("JanFebMarAprMayJunJulAugSepOctNovDec", field.substr(7, 3)) &&
         field[3] == ' ' && field[6] == ' ' && field[10] == ' ' &&
         field[13] == ' ' && field[16] == ':' && field[19] == '\0';
}

TEST_F(DunmocTest, UsageText) {
  // Every row must give exit code 3, the usage text on stdout and nothing on stderr. The rows
  // cover no arguments, "-?" even with letters after it, and "--help" in any case and anywhere
  // among the arguments.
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
    EXPECT_EQ(result.out, badmsg_testing::kUsageText) << row;
    EXPECT_EQ(result.err, "") << row;
  }
}

// "--version" alone is answered before the configuration is opened; beside
// any other argument it is a switch passed over, as ever.
TEST_F(DunmocTest, VersionAnswer) {
  struct Case {
    std::optional<std::string> config;  // tarnlist.cfg; none: no file
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    std::vector<std::string> written;  // the files in bad/ afterwards
  };
  // The LF of the answer goes out as CR LF.
  const std::string version =
      std::string("dunmoc ") + nodetools::kVersion + "\r\n";
  const std::string good = "Address 2:5020/100\nBadArea BAD bad\n";
  // Alone, "--version" answers even with no configuration or a broken one. With other arguments,
  // the configuration is opened first and the arguments are counted without "--version", so "-d"
  // cleans and "2:5020/1 TAG" writes 1.MSG. "--VERSION" and "-version" are not version requests.
  const Case cases[] = {
      {std::nullopt, {"--version"}, version, 0, {}},
      {good, {"--version"}, version, 0, {}},
      {"BadArea\n", {"--version"}, version, 0, {}},
      {std::nullopt,
       {"--version", "x"},
       "Can't open config file tarnlist.cfg",
       1,
       {}},
      {good, {"--version", "x"}, "Wrong number of parametres", 3, {}},
      {good, {"2:5020/1", "--version"}, "Wrong number of parametres", 3, {}},
      {good, {"--version", "-d"}, "", 0, {}},
      {good, {"--version", "2:5020/1", "TAG"}, "", 0, {"1.MSG"}},
      {std::nullopt,
       {"--VERSION"},
       "Can't open config file tarnlist.cfg",
       1,
       {}},
      {good, {"-version"}, "Wrong number of parametres", 3, {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each row runs in its own directory, so no configuration or file carries over.
    std::string where = "case" + std::to_string(index++);
    std::filesystem::create_directories(where + "/bad");
    if (c.config) write_file(where + "/tarnlist.cfg", *c.config);
    RunResult result = dunmoc(c.args, where);
    EXPECT_EQ(result.out, c.out) << where;
    EXPECT_EQ(result.exit_code, c.exit_code) << where;
    EXPECT_EQ(result.err, "") << where;
    EXPECT_EQ(testing_support::list_dir(where + "/bad"), c.written) << where;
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
  // Exit codes seen here: 1 for a configuration that cannot be opened, 2 for a wrong or missing
  // line in it, 3 for a wrong argument count, 4 for a message that cannot be written, and 0
  // otherwise. A bare "-c" names an empty file, so the message ends in a blank.
  const Case cases[] = {
      {std::nullopt,
       {"2:5020/1", "TAG"},
       "Can't open config file tarnlist.cfg",
       1},
      {std::nullopt, {"-d"}, "Can't open config file tarnlist.cfg", 1},
      {good, {"-c", "2:5020/1", "TAG"}, "Can't open config file ", 1},
      // Were -C passed over, the good tarnlist.cfg would be read instead.
      {good,
       {"-Cmissing.cfg", "2:5020/1", "TAG"},
       "Can't open config file missing.cfg",
       1},
      // A directory is no configuration file.
      {good, {"-cbad", "-d"}, "Can't open config file bad", 1},
      // The file is opened before the arguments are counted.
      {std::nullopt, {"2:5020/1"}, "Can't open config file tarnlist.cfg", 1},
      {good, {"2:5020/1"}, "Wrong number of parametres", 3},
      {good, {"-help"}, "Wrong number of parametres", 3},
      {"Address\r\nBadArea BAD bad\r\n",
       {"2:5020/1", "TAG"},
       "Wrong Address line: \"Address\r\r\n\"\r\n",
       2},
      {"Address 1:2/3\r\nBadArea bad\r\n",
       {"-d"},
       "Wrong BadArea line: \"BadArea bad\r\r\n\"\r\n",
       2},
      // Without a BadArea line there is no directory to write to or clean.
      {"Address 2:5020/100\n",
       {"2:5020/1", "TAG"},
       "No BadArea line in tarnlist.cfg",
       2},
      {"", {"-d"}, "No BadArea line in tarnlist.cfg", 2},
      {"Address 2:5020/100\nBadArea BAD nodir\n",
       {"2:5020/1", "TAG"},
       std::string("Error writing file nodir") + platform::kPathSeparator +
           "1.MSG (code " + std::to_string(ENOENT) + ")",
       4},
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
    // bad/ stays empty in every row: either the run fails before writing, or its BadArea names
    // nodir.
    EXPECT_TRUE(std::filesystem::is_empty(where + "/bad")) << where;
  }
}

TEST_F(DunmocTest, WritesTheMessageThenCleansIt) {
  // Only the first Address line counts, and the slash after bad is dropped. The foreign 5.MSG
  // makes the new message 6.MSG.
  write_file("tarnlist.cfg",
             "; Brenvask areas\r\n"
             "Address 2:5020/100.7\r\n"
             "Address 2:5020/200\r\n"
             "BadArea BAD bad/\r\n"
             "EchoArea R50.SYSOP r50sysop\r\n");
  std::filesystem::create_directory("bad");
  const std::string foreign = std::string("Sysop") + '\0' + "a message";
  write_file("bad/5.MSG", foreign);

  // The quotes around the tag are dropped, giving AREA:TWO. The argument's point 3 shows in FMPT
  // and in the Origin, and the 7 of the first Address line shows in TOPT.
  RunResult written = dunmoc({"2:5020/1.3", "ONE", "\"TWO\""});
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.exit_code, 0);
  const std::string text =
      "\x01"
      "FMPT 3\r"
      "\x01"
      "TOPT 7\r"
      "AREA:TWO\r\rEmpty message\r\r--- Dunmoc V00.00\r"
      " * Origin: Empty (2:5020/1.3)\r"
      "SEEN-BY: 5020/1\r"
      "\x01"
      "PATH: 5020/1\r";
  const std::string file = read_file("bad/6.MSG");
  // Header, text and one closing NUL.
  ASSERT_EQ(file.size(), badmsg::kHeaderSize + text.size() + 1);
  // The header opens with two 36-byte name fields and a 72-byte subject: 144 bytes before the
  // 20-byte date.
  EXPECT_EQ(file.substr(0, 144), "Dunmoc" + std::string(30, '\0') + "Dunmoc" +
                                     std::string(30, '\0') +
                                     "Autocreate message for orvane" +
                                     std::string(43, '\0'));
  EXPECT_TRUE(looks_like_date(file.substr(144, 20))) << file.substr(144, 20);
  EXPECT_EQ(file.substr(164, 26), std::string("\0\0"
                                              "\x64\0"
                                              "\x01\0"
                                              "\0\0"
                                              "\x9C\x13"
                                              "\x9C\x13"
                                              "\x02\0"
                                              "\x02\0"
                                              "\x07\0"
                                              "\x03\0"
                                              "\0\0\0\0\0\0",
                                              26));
  EXPECT_EQ(file.substr(badmsg::kHeaderSize), text + '\0');

  // Cleaning deletes this program's 6.MSG but keeps 5.MSG, whose sender is Sysop.
  RunResult cleaned = dunmoc({"-d"});
  EXPECT_EQ(cleaned.out, "");
  EXPECT_EQ(cleaned.exit_code, 0);
  EXPECT_FALSE(exists("bad/6.MSG"));
  EXPECT_EQ(read_file("bad/5.MSG"), foreign);
}

// The names in directory `dir`.
std::set<std::string> names_in(const std::string& dir) {
  // A set, so the order of the directory scan does not matter.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

TEST_F(DunmocTest, ConfigSwitchInEitherCaseChoosesTheBadArea) {
  // The two configurations name different directories, so the directory
  // that changes tells which file was read.
  write_file("tarnlist.cfg", "BadArea BAD bad\n");
  write_file("other.cfg", "BadArea BAD other\n");
  using Names = std::set<std::string>;
  struct Case {
    std::vector<std::string> args;
    const char* changed;  // the directory the run works in
    Names names;          // what is in it afterwards
  };
  // Each row starts with a 5.MSG holding only "Dunmoc", so writing adds 6.MSG and cleaning deletes
  // 5.MSG. -c and -C work alike, before or after the address.
  const Case cases[] = {
      {{"2:5020/1", "TAG"}, "bad", Names{"5.MSG", "6.MSG"}},
      {{"-cother.cfg", "2:5020/1", "TAG"}, "other", Names{"5.MSG", "6.MSG"}},
      {{"-Cother.cfg", "2:5020/1", "TAG"}, "other", Names{"5.MSG", "6.MSG"}},
      {{"2:5020/1", "-Cother.cfg", "TAG"}, "other", Names{"5.MSG", "6.MSG"}},
      {{"-d"}, "bad", Names{}},
      {{"-Cother.cfg", "-d"}, "other", Names{}},
      {{"-D", "-Cother.cfg"}, "other", Names{}},
  };
  for (const Case& c : cases) {
    std::string row;
    for (const std::string& a : c.args) row += " " + a;
    for (const char* dir : {"bad", "other"}) {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directory(dir);
      write_file(std::string(dir) + "/5.MSG", "Dunmoc");
    }
    RunResult result = dunmoc(c.args);
    EXPECT_EQ(result.out, "") << row;
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(names_in(c.changed), c.names) << row;
    // The directory the run did not choose must keep its file.
    const char* kept = std::string(c.changed) == "bad" ? "other" : "bad";
    EXPECT_EQ(names_in(kept), Names{"5.MSG"}) << row;
  }
}

TEST_F(DunmocTest, LowerCaseExtension) {
  write_file("other.cfg", "OutFileLowerCase\nBadArea BAD bad\n");
  std::filesystem::create_directory("bad");
  // The empty 9.MSG still counts for the number, so the new message is 10, with the lower-case
  // extension.
  write_file("bad/9.MSG", "");
  RunResult result = dunmoc({"-cother.cfg", "2:5020/1", "TAG"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(testing_support::list_dir("bad"),
            (std::vector<std::string>{"10.msg", "9.MSG"}));
}

TEST_F(DunmocTest, ExampleConfigurationWritesAndCleans) {
  namespace fs = std::filesystem;
  // EXAMPLES_DIR names the examples directory. Its configuration's BadArea is badmail, where the
  // message written is 1.MSG.
  fs::copy_file(EXAMPLES_DIR "/tarnlist.cfg", "tarnlist.cfg");
  fs::copy(EXAMPLES_DIR "/badmail", "badmail", fs::copy_options::recursive);
  RunResult written = dunmoc({"2:5020/1", "R50.SYSOP"});
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.exit_code, 0);
  const std::string file = read_file("badmail/1.MSG");
  EXPECT_NE(file.find("AREA:R50.SYSOP\r"), std::string::npos);
  RunResult cleaned = dunmoc({"-d"});
  EXPECT_EQ(cleaned.out, "");
  EXPECT_EQ(cleaned.exit_code, 0);
  EXPECT_FALSE(exists("badmail/1.MSG"));
}

TEST_F(DunmocTest, GarbageAndLongLinesInTheConfiguration) {
  std::string garbage;
  std::uint32_t seed = 12345;
  // A fixed seed and a linear congruential step make the same 200000 bytes on every run, each the
  // top byte of the state.
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(seed >> 24));
  }
  std::filesystem::create_directory("bad");

  write_file("tarnlist.cfg", garbage);
  RunResult only_garbage = dunmoc({"2:5020/1", "TAG"});
  // Garbage alone holds no BadArea line, so the run stops with code 2.
  EXPECT_EQ(only_garbage.out, "No BadArea line in tarnlist.cfg");
  EXPECT_EQ(only_garbage.exit_code, 2);

  const std::string long_line(100000, 'z');
  // A 100000-byte line after the garbage still leaves the last two lines to be read.
  write_file("tarnlist.cfg", garbage + "\n" + long_line + "\n" +
                                 "Address 2:5020/100\nBadArea BAD bad\n");
  RunResult after_garbage = dunmoc({"2:5020/1", "TAG"});
  EXPECT_EQ(after_garbage.out, "");
  EXPECT_EQ(after_garbage.exit_code, 0);
  // Two header bytes at offset 166, compared with what WritesTheMessageThenCleansIt expects at
  // that offset.
  EXPECT_EQ(read_file("bad/1.MSG").substr(166, 2),
            "\x64" + std::string(1, '\0'));
}

TEST_F(DunmocTest, ThousandsOfEntriesAndLongNames) {
  write_file("tarnlist.cfg", "BadArea BAD bad\n");
  std::filesystem::create_directory("bad");
  for (int i = 1; i <= 2000; ++i)
    write_file("bad/" + std::to_string(i) + ".MSG", "Sysop");
  // A name far beyond the 80 characters of a path: its number counts, and
  // the file is cleaned like any other.
  const std::string long_name = "2500" + std::string(150, 'x') + ".MSG";
  // The highest number in bad/ is 2500, from this name, so the message written is 2501.MSG. This
  // file holds "Dunmoc", so cleaning removes it too.
  write_file("bad/" + long_name, "Dunmoc");

  RunResult written = dunmoc({"2:5020/1", "TAG"});
  EXPECT_EQ(written.exit_code, 0) << written.out;
  EXPECT_TRUE(exists("bad/2501.MSG"));

  RunResult cleaned = dunmoc({"-d"});
  EXPECT_EQ(cleaned.out, "");
  EXPECT_EQ(cleaned.exit_code, 0);
  EXPECT_FALSE(exists("bad/2501.MSG"));
  EXPECT_FALSE(exists("bad/" + long_name));
  // Only the 2000 Sysop files remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("bad"),
                          std::filesystem::directory_iterator()),
            2000);
}

}  // namespace
