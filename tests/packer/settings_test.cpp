/*
 * Checks packer::parse_switches on argument lists that begin with the program name and an @
 * argument followed by the switches under test. Each expected PackerSettings is a default-built
 * one changed by a small lambda, and every row compares all its fields, so a switch that touches
 * an unexpected field fails. The -b test captures stdout to check which parameters are reported as
 * wrong switches and that a rejected one leaves the setting unchanged.
 */
#include "packer/settings.h"

#include <gtest/gtest.h>

#include "tests/support/capture.h"

namespace {

using Args = std::vector<std::string>;

// Switch letters match in either case, and a parameter may be glued on or be the next argument,
// even one starting with '-' or '@'. A bare "-c" at the end changes nothing. Of "-nlog" and "-N
// log2" the later wins. -s and -e fill both slots of their pairs, and -p also sets no_path_search.
// -r ignores glued text, and "stray" after "-R" lands in no field.
TEST(ParseSwitchesTest, GluedAndSeparate) {
  struct Case {
    Args args;
    packer::PackerSettings expected;
  };
  // Builds a default PackerSettings and applies the row's change, so each row names only the
  // fields it expects to differ.
  auto with = [](auto change) {
    packer::PackerSettings s;
    change(s);
    return s;
  };
  Case cases[] = {
      {{"-ca.cfg"}, with([](auto& s) { s.config_path = "a.cfg"; })},
      {{"-C", "a.cfg"}, with([](auto& s) { s.config_path = "a.cfg"; })},
      {{"-c"}, with([](auto&) {})},
      {{"-c", "-n"}, with([](auto& s) { s.config_path = "-n"; })},
      {{"-c", "@x"}, with([](auto& s) { s.config_path = "@x"; })},
      {{"-nlog", "-N", "log2"}, with([](auto& s) { s.log_path = "log2"; })},
      {{"-mmv -i"}, with([](auto& s) { s.move_command = "mv -i"; })},
      {{"-p/opt/arc/"}, with([](auto& s) {
         s.archiver_dir = "/opt/arc/";
         s.no_path_search = true;
       })},
      {{"-s", "left", "-eerr"}, with([](auto& s) {
         s.left_file[0] = s.left_file[1] = "left";
         s.error_file[0] = s.error_file[1] = "err";
       })},
      {{"-rfoo", "-cx"}, with([](auto& s) {
         s.rename_left_on_exit = true;
         s.config_path = "x";
       })},
      {{"-R", "stray", "-r"},
       with([](auto& s) { s.rename_left_on_exit = true; })},
  };
  for (const Case& c : cases) {
    Args args = {"pelgrin", "@hobrun.bat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    packer::PackerSettings settings;
    packer::parse_switches(args, settings);
    // Rows are labelled by their first switch only.
    std::string row = c.args[0];
    EXPECT_EQ(settings.config_path, c.expected.config_path) << row;
    EXPECT_EQ(settings.log_path, c.expected.log_path) << row;
    EXPECT_EQ(settings.move_command, c.expected.move_command) << row;
    EXPECT_EQ(settings.archiver_dir, c.expected.archiver_dir) << row;
    EXPECT_EQ(settings.no_path_search, c.expected.no_path_search) << row;
    EXPECT_EQ(settings.left_file[0], c.expected.left_file[0]) << row;
    EXPECT_EQ(settings.left_file[1], c.expected.left_file[1]) << row;
    EXPECT_EQ(settings.error_file[0], c.expected.error_file[0]) << row;
    EXPECT_EQ(settings.error_file[1], c.expected.error_file[1]) << row;
    EXPECT_EQ(settings.rename_left_on_exit, c.expected.rename_left_on_exit)
        << row;
    EXPECT_EQ(settings.stale_flag_minutes, c.expected.stale_flag_minutes)
        << row;
  }
}

// -b takes a whole number of minutes from 1 up; any other parameter is
// reported as a wrong switch, as typed, and leaves the setting as it was.
TEST(ParseSwitchesTest, StaleFlagMinutes) {
  struct Case {
    Args args;
    std::optional<unsigned> minutes;
    const char* out;
  } cases[] = {
      {{"-b30"}, 30u, ""},
      {{"-B", "45"}, 45u, ""},
      {{"-b1"}, 1u, ""},
      {{"-b4294967295"}, 4294967295u, ""},
      {{"-b60", "-b90"}, 90u, ""},
      {{"-b"}, std::nullopt, ""},
      {{"-b0"}, std::nullopt, "-b0 - Wrong switch ignored\r\n"},
      {{"-b", "x", "-cq"}, std::nullopt, "-b x - Wrong switch ignored\r\n"},
      {{"-b4294967296"},
       std::nullopt,
       "-b4294967296 - Wrong switch ignored\r\n"},
      {{"-b+5"}, std::nullopt, "-b+5 - Wrong switch ignored\r\n"},
      {{"-b5m"}, std::nullopt, "-b5m - Wrong switch ignored\r\n"},
      {{"-b60", "-b-1"}, 60u, "-b-1 - Wrong switch ignored\r\n"},
  };
  for (const Case& c : cases) {
    Args args = {"pelgrin", "@hobrun.bat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string row;
    for (const std::string& arg : c.args) row += " " + arg;
    packer::PackerSettings settings;
    // Capturing starts before parsing so the report text can be compared. 4294967295 is the
    // largest value accepted and 4294967296 is rejected. "-b x" takes x as its parameter and
    // reports both words. A bare "-b" is silent and leaves the setting unset. In "-b60 -b-1", the
    // 60 survives the rejected second switch.
    testing_support::StdoutCapture out;
    packer::parse_switches(args, settings);
    EXPECT_EQ(out.take(), c.out) << row;
    EXPECT_EQ(settings.stale_flag_minutes, c.minutes) << row;
  }
}

}  // namespace
