#include "badmsg/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "badmsg/exit_codes.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using badmsg::ArgumentsResult;
using badmsg::FtnAddress;
using badmsg::WriterSettings;

std::string text_of(const FtnAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
         std::to_string(a.node) + "." + std::to_string(a.point);
}

TEST(ParseAddressTest, Cases) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"2:5020/1", "2:5020/1.0"},
      {"2:5020/100.7", "2:5020/100.7"},
      {"2:5020/100.7\r\n", "2:5020/100.7"},
      {"5020/1", "5020:0/0.0"},
      {"2:5020", "2:5020/0.0"},
      {"2:5020/1.", "2:5020/1.0"},
      {"2:5020/1;comment", "2:5020/1.0"},
      {" 2:\t5020/ 1. 7", "2:5020/1.7"},
      {"2 :5020/1", "2:0/0.0"},
      {"", "0:0/0.0"},
      {"area", "0:0/0.0"},
      {"70000:99999999999/65537.3", "70000:4294967295/65537.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(badmsg::parse_address(c.text)), c.expected) << c.text;
}

TEST(ReadArgumentsTest, Cases) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    ArgumentsResult result;
    const char* config_path;
    bool clean;
    const char* origin;
    std::optional<std::string> area_tag;
  };
  const ArgumentsResult kRun = ArgumentsResult::Run;
  const ArgumentsResult kUsage = ArgumentsResult::Usage;
  const Case cases[] = {
      {{}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      {{"-?"}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      {{"-?x"}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      {{"--HELP"}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      // A usage request ends the reading: later arguments are not looked at.
      {{"-cmissing", "--help", "-cother", "-d"},
       kUsage, "missing", false, "0:0/0.0", std::nullopt},
      {{"2:5020/1", "-?", "TAG"},
       kUsage, "tarnlist.cfg", false, "2:5020/1.0", std::nullopt},
      // Switches that are not ours are passed over.
      {{"-help", "--helper", "-", "-x", "2:5020/1", "TAG"},
       kRun, "tarnlist.cfg", false, "2:5020/1.0", "TAG"},
      {{"-c"}, kRun, "", false, "0:0/0.0", std::nullopt},
      {{"-Cone.cfg", "-ctwo.cfg"}, kRun, "two.cfg", false, "0:0/0.0",
       std::nullopt},
      {{"-D"}, kRun, "tarnlist.cfg", true, "0:0/0.0", std::nullopt},
      {{"-delete", "1:2/3.4"}, kRun, "tarnlist.cfg", true, "1:2/3.4",
       std::nullopt},
      {{"2:5020/1", "-d", "TAG"}, kRun, "tarnlist.cfg", true, "2:5020/1.0",
       "TAG"},
      {{"2:5020/1", "ONE", "TWO"}, kRun, "tarnlist.cfg", false, "2:5020/1.0",
       "TWO"},
      {{"junk", "TAG"}, kRun, "tarnlist.cfg", false, "0:0/0.0", "TAG"},
      {{"2:5020/1", "\"R50.SYSOP\""}, kRun, "tarnlist.cfg", false,
       "2:5020/1.0", "R50.SYSOP"},
      {{"2:5020/1", "\"R50.SYSOP"}, kRun, "tarnlist.cfg", false, "2:5020/1.0",
       "R50.SYSOP"},
      {{"2:5020/1", "R50.SYSOP\""}, kRun, "tarnlist.cfg", false, "2:5020/1.0",
       "R50.SYSOP"},
      {{"2:5020/1", "R50\"SYSOP"}, kRun, "tarnlist.cfg", false, "2:5020/1.0",
       "R50\"SYSOP"},
      {{"2:5020/1", "\""}, kRun, "tarnlist.cfg", false, "2:5020/1.0", ""},
      {{"2:5020/1", ""}, kRun, "tarnlist.cfg", false, "2:5020/1.0", ""},
      {{"", "tag"}, kRun, "tarnlist.cfg", false, "0:0/0.0", "tag"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"dunmoc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string row;
    for (const std::string& a : c.args) row += " [" + a + "]";
    WriterSettings settings;
    EXPECT_EQ(badmsg::read_arguments(args, settings), c.result) << row;
    EXPECT_EQ(settings.config_path, c.config_path) << row;
    EXPECT_EQ(settings.clean, c.clean) << row;
    EXPECT_EQ(text_of(settings.origin), c.origin) << row;
    EXPECT_EQ(settings.area_tag, c.area_tag) << row;
  }
}

TEST(ReadArgumentsTest, UsageTextIsSevenLines) {
  testing::internal::CaptureStdout();
  badmsg::print_usage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r\n\r\nSmall utility writing 'Bad message' for orvane\r\n"
            "Usage:\r\n"
            "dunmoc [Flickets] addresse areatag\r\n"
            "\r\nFlickets:\r\n"
            "-ctarnlist.cfg\t- override tarnlist.cfg file\r\n"
            "-d\t\t- Clean previously created messages\r\n"
            "--help -?\t- this help\r\n");
}

class ReadConfigTest : public testing_support::TempDirTest {
 protected:
  // Reads `config` as the configuration file; stores what was printed.
  int read(const std::string& config, WriterSettings& settings,
           std::string& out) {
    testing_support::write_file("tarnlist.cfg", config);
    badmsg::LineReader reader;
    EXPECT_EQ(reader.open("tarnlist.cfg"), 0);
    testing::internal::CaptureStdout();
    int code = badmsg::read_config(reader, settings);
    out = testing::internal::GetCapturedStdout();
    return code;
  }
};

TEST_F(ReadConfigTest, Cases) {
  struct Case {
    std::string config;
    int code;
    std::string out;
    bool lower_case;
    const char* destination;
    std::optional<std::string> bad_area_dir;
  };
  const std::string x67(67, 'x');
  const std::string x68(68, 'x');
  const int kOk = badmsg::kExitDone;
  const int kBad = badmsg::kExitBadConfig;
  const Case cases[] = {
      {"; node setup\nAddress 2:5020/100\nEchoArea A a\nBadArea BAD /var/bad/\n",
       kOk, "", false, "2:5020/100.0", "/var/bad"},
      {"", kOk, "", false, "0:0/0.0", std::nullopt},
      // Keywords are prefixes in any letter case, at the start of the line.
      {"address\t2:5020/100.7\r\n", kOk, "", false, "2:5020/100.7",
       std::nullopt},
      {"ADDRESSES 1:2/3\n", kOk, "", false, "1:2/3.0", std::nullopt},
      {"  Address 2:5020/100.7\n;Address 1:2/3\n", kOk, "", false, "0:0/0.0",
       std::nullopt},
      {"Address junk\n", kOk, "", false, "0:0/0.0", std::nullopt},
      // Only the first Address line is looked at.
      {"Address 1:2/3\nAddress 4:5/6\nAddress\n", kOk, "", false, "1:2/3.0",
       std::nullopt},
      {"Address\r\n", kBad, "Wrong Address line: \"Address\r\r\n\"\r\n", false,
       "0:0/0.0", std::nullopt},
      {"Address;x\n", kBad, "Wrong Address line: \"Address;x\r\n\"\r\n", false,
       "0:0/0.0", std::nullopt},
      {"Address  \t;x\n", kBad, "Wrong Address line: \"Address  \t;x\r\n\"\r\n",
       false, "0:0/0.0", std::nullopt},
      {"Address", kBad, "Wrong Address line: \"Address\"\r\n", false,
       "0:0/0.0", std::nullopt},
      // A NUL byte ends the line.
      {std::string("Address\0 1:2/3\n", 15), kBad,
       "Wrong Address line: \"Address\"\r\n", false, "0:0/0.0", std::nullopt},
      {"OutFileLowerCase No\n", kOk, "", true, "0:0/0.0", std::nullopt},
      {"outfilelowercase", kOk, "", true, "0:0/0.0", std::nullopt},
      {";OutFileLowerCase\n OutFileLowerCase\n", kOk, "", false, "0:0/0.0",
       std::nullopt},
      // The directory runs to the line end or a comment, blanks included.
      {"BadArea BAD bad \t;comment\n", kOk, "", false, "0:0/0.0", "bad \t"},
      {"BadArea\tBAD\t\tmy bad dir\r\n", kOk, "", false, "0:0/0.0",
       "my bad dir"},
      {std::string("BadArea BAD di\0r\n", 17), kOk, "", false, "0:0/0.0",
       "di"},
      {"BADAREA BAD bad//\n", kOk, "", false, "0:0/0.0", "bad/"},
      {"BadArea BAD /\n", kOk, "", false, "0:0/0.0", ""},
      {"BadArea BAD C:\\FIDO\\BAD\\\n", kOk, "", false, "0:0/0.0",
       "C:\\FIDO\\BAD\\"},
      {"BadArea BAD one\nBadArea BAD two\n", kOk, "", false, "0:0/0.0", "two"},
      {"BadArea BAD " + x67 + "\n", kOk, "", false, "0:0/0.0", x67},
      {"BadArea BAD " + x67.substr(1) + "/;c\n", kOk, "", false, "0:0/0.0",
       x67.substr(1)},
      {"BadArea BAD " + x68 + ";c\n", kBad,
       "Wrong BadArea line: \"BadArea BAD " + x68 + "\"\r\n", false, "0:0/0.0",
       std::nullopt},
      {"BadArea BAD\n", kBad, "Wrong BadArea line: \"BadArea BAD\r\n\"\r\n",
       false, "0:0/0.0", std::nullopt},
      {"BadArea  BAD ;x\n", kBad,
       "Wrong BadArea line: \"BadArea  BAD ;x\r\n\"\r\n", false, "0:0/0.0",
       std::nullopt},
      {"BadArea\n", kBad, "Wrong BadArea line: \"BadArea\r\n\"\r\n", false,
       "0:0/0.0", std::nullopt},
      // A wrong line ends the reading where it stands.
      {"BadArea BAD one\nBadArea BAD\nAddress 1:2/3\n", kBad,
       "Wrong BadArea line: \"BadArea BAD\r\n\"\r\n", false, "0:0/0.0", "one"},
      {"OutFileLowerCase\nAddress 1:2/3.4\nBadArea BAD bad\n", kOk, "", true,
       "1:2/3.4", "bad"},
  };
  for (const Case& c : cases) {
    WriterSettings settings;
    std::string out;
    EXPECT_EQ(read(c.config, settings, out), c.code) << c.config;
    EXPECT_EQ(out, c.out) << c.config;
    EXPECT_EQ(settings.lower_case, c.lower_case) << c.config;
    EXPECT_EQ(text_of(settings.destination), c.destination) << c.config;
    EXPECT_EQ(settings.bad_area_dir, c.bad_area_dir) << c.config;
  }
}

TEST_F(ReadConfigTest, LongLinesArriveInPiecesOf32765Bytes) {
  struct Case {
    std::string config;
    int code;
    std::string out;
    std::optional<std::string> bad_area_dir;
  };
  const std::string piece(32765, 'x');
  const Case cases[] = {
      // The rest of a long line is read as a line of its own.
      {piece + "BadArea BAD dir\n", badmsg::kExitDone, "", "dir"},
      {piece.substr(1) + "BadArea BAD dir\n", badmsg::kExitDone, "",
       std::nullopt},
      {std::string(100000, '\0') + "\nBadArea BAD dir\n", badmsg::kExitDone,
       "", "dir"},
      // Too long a directory is shown up to the end of the piece.
      {"BadArea BAD " + std::string(40000, 'y') + "\n",
       badmsg::kExitBadConfig,
       "Wrong BadArea line: \"BadArea BAD " + std::string(32765 - 12, 'y') +
           "\"\r\n",
       std::nullopt},
      {"Address" + std::string(40000, ' ') + "1:2/3\n", badmsg::kExitBadConfig,
       "Wrong Address line: \"Address" + std::string(32765 - 7, ' ') +
           "\"\r\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    WriterSettings settings;
    std::string out;
    std::string row = c.config.substr(c.config.size() - 20);
    EXPECT_EQ(read(c.config, settings, out), c.code) << row;
    EXPECT_EQ(out, c.out) << row;
    EXPECT_EQ(settings.bad_area_dir, c.bad_area_dir) << row;
  }
}

TEST(ScanPatternTest, ExtensionFollowsLowerCase) {
  WriterSettings settings;
  settings.bad_area_dir = "bad";
  EXPECT_EQ(badmsg::scan_pattern(settings), "bad/*.MSG");
  settings.lower_case = true;
  EXPECT_EQ(badmsg::scan_pattern(settings), "bad/*.msg");
  settings.bad_area_dir = "";
  EXPECT_EQ(badmsg::scan_pattern(settings), "/*.msg");
}

}  // namespace
