/*
 * Checks the settings helpers. read_arguments fills a WriterSettings from the command line and
 * says whether to run or to show usage. print_usage writes the usage text, and path_in_bad_area
 * and scan_pattern build paths inside the bad-area directory. Each row starts from a fresh
 * WriterSettings, so fields that a row leaves alone keep their defaults: tarnlist.cfg, no
 * cleaning, origin 0:0/0.0 and no area tag.
 */
#include "badmsg/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/badmsg/address_text.h"
#include "tests/badmsg/usage_text.h"
#include "tests/support/capture.h"

namespace {

using badmsg::ArgumentsResult;
using badmsg::WriterSettings;
using badmsg_testing::text_of;

TEST(ReadArgumentsTest, Cases) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    ArgumentsResult result;
    const char* config_path;
    bool clean;
    const char* origin;
    std::optional<std::string> area_tag;
  };
  // Usage is returned for no arguments, for -? with anything after it, and for --help in any case.
  // Reading stops there, so a -c before it still counts but later arguments do not.
  const ArgumentsResult kRun = ArgumentsResult::Run;
  const ArgumentsResult kUsage = ArgumentsResult::Usage;
  // -c takes the rest of its argument as the path, which may be empty, and the last -c wins. Any
  // of -d, -D and -delete sets clean. The first plain argument is parsed as the origin even when
  // it is "junk" or empty, and the last later one becomes the area tag. One leading and one
  // trailing double quote are stripped from the tag, while a quote inside it stays.
  const Case cases[] = {
      {{}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      {{"-?"}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      {{"-?x"}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      {{"--HELP"}, kUsage, "tarnlist.cfg", false, "0:0/0.0", std::nullopt},
      // A usage request ends the reading: later arguments are not looked at.
      {{"-cmissing", "--help", "-cother", "-d"},
       kUsage,
       "missing",
       false,
       "0:0/0.0",
       std::nullopt},
      {{"2:5020/1", "-?", "TAG"},
       kUsage,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       std::nullopt},
      // Switches that are not ours are passed over.
      {{"-help", "--helper", "-", "-x", "2:5020/1", "TAG"},
       kRun,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       "TAG"},
      {{"-c"}, kRun, "", false, "0:0/0.0", std::nullopt},
      {{"-Cone.cfg", "-ctwo.cfg"},
       kRun,
       "two.cfg",
       false,
       "0:0/0.0",
       std::nullopt},
      // -C in upper case is -c: alone, and replacing an earlier -c.
      {{"-Cother.cfg"}, kRun, "other.cfg", false, "0:0/0.0", std::nullopt},
      {{"-cone.cfg", "-Ctwo.cfg"},
       kRun,
       "two.cfg",
       false,
       "0:0/0.0",
       std::nullopt},
      {{"-D"}, kRun, "tarnlist.cfg", true, "0:0/0.0", std::nullopt},
      {{"-delete", "1:2/3.4"},
       kRun,
       "tarnlist.cfg",
       true,
       "1:2/3.4",
       std::nullopt},
      {{"2:5020/1", "-d", "TAG"},
       kRun,
       "tarnlist.cfg",
       true,
       "2:5020/1.0",
       "TAG"},
      {{"2:5020/1", "ONE", "TWO"},
       kRun,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       "TWO"},
      {{"junk", "TAG"}, kRun, "tarnlist.cfg", false, "0:0/0.0", "TAG"},
      {{"2:5020/1", "\"R50.SYSOP\""},
       kRun,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       "R50.SYSOP"},
      {{"2:5020/1", "\"R50.SYSOP"},
       kRun,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       "R50.SYSOP"},
      {{"2:5020/1", "R50.SYSOP\""},
       kRun,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       "R50.SYSOP"},
      {{"2:5020/1", "R50\"SYSOP"},
       kRun,
       "tarnlist.cfg",
       false,
       "2:5020/1.0",
       "R50\"SYSOP"},
      {{"2:5020/1", "\""}, kRun, "tarnlist.cfg", false, "2:5020/1.0", ""},
      {{"2:5020/1", ""}, kRun, "tarnlist.cfg", false, "2:5020/1.0", ""},
      {{"", "tag"}, kRun, "tarnlist.cfg", false, "0:0/0.0", "tag"},
  };
  for (const Case& c : cases) {
    // read_arguments gets the program name first, as argv would give it, followed by the row's
    // arguments.
    std::vector<std::string> args = {"dunmoc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string row;
    // Each argument is shown in brackets so that an empty argument still shows in a failure
    // message.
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
  testing_support::StdoutCapture capture;
  badmsg::print_usage();
  EXPECT_EQ(capture.take(), badmsg_testing::kUsageText);
}

TEST(PathInBadAreaTest, DirectorySeparatorName) {
  struct Case {
    const char* dir;
    const char* name;
    std::string expected;
  };
  // The directory and name are joined with exactly one kPathSeparator and nothing is trimmed. So
  // an empty directory gives a path starting at the separator, and an empty name leaves the
  // separator at the end.
  const std::string sep(1, platform::kPathSeparator);
  const Case cases[] = {
      {"bad", "12.MSG", "bad" + sep + "12.MSG"},
      {"/var/spool/bad", "sub.msg", "/var/spool/bad" + sep + "sub.msg"},
      {"my bad dir", "a b", "my bad dir" + sep + "a b"},
      // An empty directory is the root: the separator still comes first.
      {"", "1.MSG", sep + "1.MSG"},
      {"bad", "", "bad" + sep},
  };
  for (const Case& c : cases) {
    WriterSettings settings;
    settings.bad_area_dir = c.dir;
    EXPECT_EQ(badmsg::path_in_bad_area(settings, c.name), c.expected)
        << "[" << c.dir << "] [" << c.name << "]";
  }
}

// scan_pattern joins the bad-area directory with "*.MSG" in the same way, and lower_case turns the
// extension into "*.msg".
TEST(ScanPatternTest, ExtensionFollowsLowerCase) {
  const std::string sep(1, platform::kPathSeparator);
  WriterSettings settings;
  settings.bad_area_dir = "bad";
  EXPECT_EQ(badmsg::scan_pattern(settings), "bad" + sep + "*.MSG");
  settings.lower_case = true;
  EXPECT_EQ(badmsg::scan_pattern(settings), "bad" + sep + "*.msg");
  settings.bad_area_dir = "";
  EXPECT_EQ(badmsg::scan_pattern(settings), sep + "*.msg");
}

}  // namespace
