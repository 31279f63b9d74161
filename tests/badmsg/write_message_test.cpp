/*
 * Checks writing one empty message into the bad area: the exact bytes of the file, the FMPT and
 * TOPT lines that points add, 16-bit header fields against full values in the text, the next free
 * number found from existing *.MSG names, and how taken names, concurrent writers and failing
 * paths are handled. Each test starts from the fixture, which makes "bad", fixes the clock and
 * sets a default origin and destination. Its write() goes through scan_pattern and
 * write_empty_message and returns what was printed.
 */
#include "badmsg/write_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "badmsg/exit_codes.h"
#include "platform/file.h"
#include "tests/badmsg/write_message_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

using badmsg_testing::kWritingTime;
using badmsg_testing::WriteMessageTest;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

TEST_F(WriteMessageTest, WritesTheWholeFileByteForByte) {
  std::string out;
  // With "bad" empty the scan gives 1, so the message lands in bad/1.MSG, and a successful write
  // prints nothing.
  ASSERT_EQ(write(out), badmsg::kExitDone);
  EXPECT_EQ(out, "");
  const std::string text =
      "AREA:TEST\r\rEmpty message\r\r--- Dunmoc V00.00\r"
      " * Origin: Empty (2:5020/1.0)\r"
      "SEEN-BY: 5020/1\r"
      "\x01PATH: 5020/1\r";
  // The header adds up to 36 + 36 + 72 + 20 + 26 = 190 bytes: two 36-byte name fields, a 72-byte
  // subject, a 20-byte date taken from kWritingTime, then 16-bit fields stored low byte first, so
  // 100 is "\x64\0" and 5020 (0x139C) is "\x9C\x13".
  const std::string expected =
      "Dunmoc" + std::string(30, '\0') + "Dunmoc" + std::string(30, '\0') +
      "Autocreate message for orvane" + std::string(43, '\0') +
      "Sun 12 Aug 01 01:27" + std::string(1, '\0') +
      // times_read, dest_node 100, orig_node 1, cost, orig_net 5020,
      // dest_net 5020, dest_zone 2, orig_zone 2, then six zero fields.
      std::string(
          "\0\0"
          "\x64\0"
          "\x01\0"
          "\0\0"
          "\x9C\x13"
          "\x9C\x13"
          "\x02\0"
          "\x02\0"
          "\0\0\0\0\0\0\0\0\0\0\0\0",
          26) +
      text + std::string(1, '\0');
  const std::string file = read_file("bad/1.MSG");
  EXPECT_EQ(file, expected);
  // The size check below ties the 190-byte prefix to kHeaderSize and shows that one NUL follows
  // the text.
  EXPECT_EQ(file.size(), badmsg::kHeaderSize + text.size() + 1);
  EXPECT_EQ(std::filesystem::directory_iterator("bad")->path().filename(),
            "1.MSG");
}

// A nonzero origin point puts "\x01FMPT n\r" before "AREA:" and a nonzero destination point
// "\x01TOPT n\r", FMPT first when both are set; the Origin line shows the origin point even when
// it is 0.
TEST_F(WriteMessageTest, PointLinesComeFirstFmptBeforeTopt) {
  struct Case {
    std::uint32_t origin_point;
    std::uint32_t destination_point;
    const char* start;  // the text before "AREA:"
    const char* origin_line;
  };
  const Case cases[] = {
      {0, 0, "", " * Origin: Empty (2:5020/1.0)\r"},
      {3, 0,
       "\x01"
       "FMPT 3\r",
       " * Origin: Empty (2:5020/1.3)\r"},
      {0, 7,
       "\x01"
       "TOPT 7\r",
       " * Origin: Empty (2:5020/1.0)\r"},
      {3, 7,
       "\x01"
       "FMPT 3\r\x01"
       "TOPT 7\r",
       " * Origin: Empty (2:5020/1.3)\r"},
  };
  for (const Case& c : cases) {
    settings_.origin.point = c.origin_point;
    settings_.destination.point = c.destination_point;
    std::string text = badmsg::message_text(settings_);
    std::string row = std::to_string(c.origin_point) + " " +
                      std::to_string(c.destination_point);
    // For points 0 and 0, find returns 0, so the text before "AREA:" is empty.
    EXPECT_EQ(text.substr(0, text.find("AREA:")), c.start) << row;
    EXPECT_NE(text.find(c.origin_line), std::string::npos) << row;
    badmsg::MsgHeader header = badmsg::make_header(settings_, kWritingTime);
    EXPECT_EQ(header.orig_point, c.origin_point) << row;
    EXPECT_EQ(header.dest_point, c.destination_point) << row;
  }
}

// Settings hold 32-bit values but the header keeps their low 16 bits: 70000 becomes 4464,
// 4294967295 becomes 65535, 65537 becomes 1, 65536 becomes 0, and 200000 - 3 * 65536 is 3392. The
// text prints each value in full, and FMPT still appears because the origin point 65536 is nonzero
// even though its header field is 0.
TEST_F(WriteMessageTest, HeaderKeepsLow16BitsTextFullValues) {
  settings_.origin = {70000, 4294967295u, 65537, 65536};
  settings_.destination = {65538, 131071, 200000, 4294967295u};
  settings_.area_tag = "R50.SYSOP";
  badmsg::MsgHeader header = badmsg::make_header(settings_, kWritingTime);
  EXPECT_EQ(header.orig_zone, 70000 - 65536);
  EXPECT_EQ(header.orig_net, 65535);
  EXPECT_EQ(header.orig_node, 1);
  EXPECT_EQ(header.orig_point, 0);
  EXPECT_EQ(header.dest_zone, 2);
  EXPECT_EQ(header.dest_net, 65535);
  EXPECT_EQ(header.dest_node, 200000 - 3 * 65536);
  EXPECT_EQ(header.dest_point, 65535);
  // message_text already ends in the NUL, so a file is exactly the header followed by this string.
  EXPECT_EQ(badmsg::message_text(settings_),
            std::string("\x01"
                        "FMPT 65536\r"
                        "\x01"
                        "TOPT 4294967295\r"
                        "AREA:R50.SYSOP\r\rEmpty message\r\r--- Dunmoc V00.00\r"
                        " * Origin: Empty (70000:4294967295/65537.65536)\r"
                        "SEEN-BY: 4294967295/65537\r"
                        "\x01"
                        "PATH: 4294967295/65537\r") +
                '\0');
}

// next_message_number returns one above the highest leading number among names that match the
// pattern. Leading zeros, trailing letters and a leading space leave that number intact, and the
// extension's case does not matter. Names that do not match are ignored. A name with no number, or
// with 0, still gives 2, as 1.MSG does. 0 means that no number is left.
TEST_F(WriteMessageTest, NextMessageNumber) {
  struct Case {
    std::vector<std::string> files;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {{}, 1},
      {{"1.MSG"}, 2},
      {{"5.MSG", "12.MSG"}, 13},
      {{"0.MSG"}, 2},
      {{"readme.MSG"}, 2},
      {{"0012.MSG"}, 13},
      {{"7abc.MSG"}, 8},
      {{" 9.MSG"}, 10},
      // Whatever the case of its extension: the scan ignores case.
      {{"5.MSG", "40.msg", "7.Msg"}, 41},
      {{"99.PKT", "98.MSG.bak", "97MSG"}, 1},
      {{"4294967293.MSG"}, 4294967294u},
      {{"4294967294.MSG"}, 4294967295u},
      // No number above the last: 0 says so, nothing wraps.
      {{"4294967295.MSG", "3.MSG"}, 0},
      {{"99999999999.MSG"}, 0},
  };
  for (const Case& c : cases) {
    // Each row starts from an empty directory, so files from earlier rows do not count.
    std::filesystem::remove_all("bad");
    std::filesystem::create_directory("bad");
    std::string row;
    for (const std::string& name : c.files) {
      write_file("bad/" + name, "");
      row += name + " ";
    }
    EXPECT_EQ(badmsg::next_message_number("bad/*.MSG"), c.expected) << row;
  }
  // A subdirectory is an entry like any other.
  std::filesystem::remove_all("bad");
  // A directory named 20.msg matches the pattern and counts as 20.
  std::filesystem::create_directories("bad/20.msg");
  EXPECT_EQ(badmsg::next_message_number("bad/*.MSG"), 21u);
  // A directory that does not exist is no error: the scan finds nothing and gives 1.
  EXPECT_EQ(badmsg::next_message_number("missing/*.MSG"), 1u);
}

// lower_case changes only the new file's name. 4.MSG still counts, so the next number is 5 and the
// file is 5.msg.
TEST_F(WriteMessageTest, LowerCaseNamesTheFileInLowerCase) {
  settings_.lower_case = true;
  write_file("bad/4.MSG", "");
  std::string out;
  EXPECT_EQ(write(out), badmsg::kExitDone);
  EXPECT_EQ(read_file("bad/5.msg").size(),
            badmsg::kHeaderSize + badmsg::message_text(settings_).size());
  EXPECT_EQ(testing_support::list_dir("bad"),
            (std::vector<std::string>{"4.MSG", "5.msg"}));
}

// The starting number is only a first try: 1 and 2 are taken, so the write goes to 3 and leaves
// both files byte for byte as they were.
TEST_F(WriteMessageTest, TakenNameIsNeverOverwritten) {
  write_file("bad/1.MSG", "another writer's message");
  write_file("bad/2.MSG", "and another");
  testing_support::StdoutCapture capture;
  EXPECT_EQ(badmsg::write_message_file(settings_, 1), badmsg::kExitDone);
  EXPECT_EQ(capture.take(), "");
  EXPECT_EQ(read_file("bad/1.MSG"), "another writer's message");
  EXPECT_EQ(read_file("bad/2.MSG"), "and another");
  EXPECT_EQ(read_file("bad/3.MSG").substr(0, 6), "Dunmoc");
}

// Four threads write 50 messages each at the same time. Every write must succeed and the names
// must be exactly 1.MSG to 200.MSG, so no two writers share a number and none skips one.
TEST_F(WriteMessageTest, ConcurrentWritersEachGetTheirOwnFile) {
  const int kThreads = 4;
  const int kEach = 50;
  std::vector<std::thread> writers;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        if (badmsg::write_empty_message(settings_, "bad/*.MSG") != 0)
          ++failures[t];
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  // Settings and writing time are fixed, so every file must match 1.MSG byte for byte; a file
  // written over by two writers would differ.
  const std::string one = read_file("bad/1.MSG");
  ASSERT_EQ(one.size(),
            badmsg::kHeaderSize + badmsg::message_text(settings_).size());
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("bad")) {
    names.insert(entry.path().filename().string());
    EXPECT_EQ(read_file(entry.path().string()), one) << entry.path();
  }
  std::set<std::string> expected;
  for (int n = 1; n <= kThreads * kEach; ++n)
    expected.insert(std::to_string(n) + ".MSG");
  EXPECT_EQ(names, expected);
}

// Each failure returns kExitWriteFailed, prints "Error writing file <path> (code <errno>)" with
// the platform's separator, and leaves the "keep" files in bad unchanged and adds none.
TEST_F(WriteMessageTest, Failures) {
  struct Case {
    std::string dir;
    std::vector<std::string> files;  // in bad/
    std::uint32_t first_number;      // for write_message_file; 0: none left
    std::string out;
  };
  const std::string sep(1, platform::kPathSeparator);
  const std::string enoent = std::to_string(ENOENT);
  const std::string eoverflow = std::to_string(EOVERFLOW);
  // Rows: a file in the path, a directory that does not exist, 0 for no number left (reported
  // against 4294967295.MSG with EOVERFLOW), and a start at 4294967295 whose name is taken, which
  // must not wrap round to 0 or 1.
  const Case cases[] = {
      // A file where a directory should be: the system says so, each in
      // its own words.
      {"bad" + sep + "file",
       {"file"},
       1,
       "Error writing file bad" + sep + "file" + sep + "1.MSG (code " +
           std::to_string(badmsg_testing::kFileInThePathError) + ")"},
      {"missing",
       {},
       1,
       "Error writing file missing" + sep + "1.MSG (code " + enoent + ")"},
      {"bad",
       {},
       0,
       "Error writing file bad" + sep + "4294967295.MSG (code " + eoverflow +
           ")"},
      {"bad",
       {"4294967295.MSG"},
       4294967295u,
       "Error writing file bad" + sep + "4294967295.MSG (code " + eoverflow +
           ")"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("bad");
    std::filesystem::create_directory("bad");
    for (const std::string& name : c.files) write_file("bad/" + name, "keep");
    settings_.bad_area_dir = c.dir;
    testing_support::StdoutCapture capture;
    EXPECT_EQ(badmsg::write_message_file(settings_, c.first_number),
              badmsg::kExitWriteFailed)
        << c.out;
    EXPECT_EQ(capture.take(), c.out);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("bad")) {
      EXPECT_EQ(read_file(entry.path().string()), "keep") << c.out;
      ++count;
    }
    EXPECT_EQ(count, c.files.size()) << c.out;
  }
}

// Through the scan this time: 4294967295.MSG makes the next number 0, and the write fails naming
// the last number instead of falling back to 0.MSG or 1.MSG.
TEST_F(WriteMessageTest, HighestNumberOnDiskIsRefused) {
  write_file("bad/4294967295.MSG", "keep");
  std::string out;
  EXPECT_EQ(write(out), badmsg::kExitWriteFailed);
  EXPECT_EQ(out, std::string("Error writing file bad") +
                     platform::kPathSeparator + "4294967295.MSG (code " +
                     std::to_string(EOVERFLOW) + ")");
  EXPECT_EQ(read_file("bad/4294967295.MSG"), "keep");
  EXPECT_FALSE(testing_support::exists("bad/0.MSG"));
  EXPECT_FALSE(testing_support::exists("bad/1.MSG"));
}

}  // namespace
