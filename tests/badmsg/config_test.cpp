/*
 * Tests read_config on configuration text. The fixture writes the text to tarnlist.cfg, opens it
 * with a LineReader and captures stdout around the call. The tests then compare the exit code, the
 * printed text and the resulting WriterSettings.
 */
#include "badmsg/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "badmsg/exit_codes.h"
#include "platform/file.h"
#include "tests/badmsg/address_text.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using badmsg::WriterSettings;
using badmsg_testing::text_of;

class ReadConfigTest : public testing_support::TempDirTest {
 protected:
  // Reads `config` as the configuration file; stores what was printed.
  int read(const std::string& config, WriterSettings& settings,
           std::string& out) {
    testing_support::write_file("tarnlist.cfg", config);
    badmsg::LineReader reader;
    EXPECT_TRUE(reader.open("tarnlist.cfg").ok());
    testing_support::StdoutCapture capture;
    int code = badmsg::read_config(reader, settings);
    out = capture.take();
    return code;
  }
};

// Each row fixes the exit code, the printed text and three settings. text_of shows every address
// field, so an address that was never read shows as 0:0/0.0.
TEST_F(ReadConfigTest, Cases) {
  struct Case {
    std::string config;
    int code;
    std::string out;
    bool lower_case;
    const char* destination;
    std::optional<std::string> bad_area_dir;
  };
  // x67 is the longest directory taken and x68 is one too many. The limit counts the text as
  // written, so 66 x and a slash fit and are stored as 66 x.
  const std::string x67(67, 'x');
  const std::string x68(68, 'x');
  const int kOk = badmsg::kExitDone;
  const int kBad = badmsg::kExitBadConfig;
  // A wrong line is printed as it was read, line end included, through the CR LF writer.
  // "Address\r\n" is read with its CR and LF, its LF becomes CR LF, giving "Address\r\r\n", and
  // the message's own LF adds the final CR LF. A last line without an LF shows none.
  const Case cases[] = {
      {"; node setup\nAddress 2:5020/100\nEchoArea A a\nBadArea BAD "
       "/var/bad/\n",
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
      {"Address", kBad, "Wrong Address line: \"Address\"\r\n", false, "0:0/0.0",
       std::nullopt},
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
      {std::string("BadArea BAD di\0r\n", 17), kOk, "", false, "0:0/0.0", "di"},
      {"BADAREA BAD bad//\n", kOk, "", false, "0:0/0.0", "bad/"},
      {"BadArea BAD /\n", kOk, "", false, "0:0/0.0", ""},
      // A backslash separates directories on Windows only.
      {"BadArea BAD C:\\FIDO\\BAD\\\n", kOk, "", false, "0:0/0.0",
       platform::is_path_separator('\\') ? "C:\\FIDO\\BAD" : "C:\\FIDO\\BAD\\"},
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
  // Fresh settings for each row, so no row sees what an earlier one set.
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

// Lines longer than 32765 bytes arrive in pieces of that size, each read as a line of its own.
TEST_F(ReadConfigTest, LongLinesArriveInPiecesOf32765Bytes) {
  struct Case {
    std::string config;
    int code;
    std::string out;
    std::optional<std::string> bad_area_dir;
  };
  const std::string piece(32765, 'x');
  // In the first row "BadArea" starts the second piece. With one x fewer, its B ends the first
  // piece, the second starts "adArea", and nothing is read. The NUL row's text is passed over and
  // the line after the LF is read. The shown text is one piece: 12 bytes of "BadArea BAD " and
  // 32753 y, or 7 bytes of "Address" and 32758 blanks.
  const Case cases[] = {
      // The rest of a long line is read as a line of its own.
      {piece + "BadArea BAD dir\n", badmsg::kExitDone, "", "dir"},
      {piece.substr(1) + "BadArea BAD dir\n", badmsg::kExitDone, "",
       std::nullopt},
      {std::string(100000, '\0') + "\nBadArea BAD dir\n", badmsg::kExitDone, "",
       "dir"},
      // Too long a directory is shown up to the end of the piece.
      {"BadArea BAD " + std::string(40000, 'y') + "\n", badmsg::kExitBadConfig,
       "Wrong BadArea line: \"BadArea BAD " + std::string(32765 - 12, 'y') +
           "\"\r\n",
       std::nullopt},
      {"Address" + std::string(40000, ' ') + "1:2/3\n", badmsg::kExitBadConfig,
       "Wrong Address line: \"Address" + std::string(32765 - 7, ' ') + "\"\r\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    WriterSettings settings;
    std::string out;
    // The configs run to 100000 bytes and more, so only their last 20 bytes label a failure.
    std::string row = c.config.substr(c.config.size() - 20);
    EXPECT_EQ(read(c.config, settings, out), c.code) << row;
    EXPECT_EQ(out, c.out) << row;
    EXPECT_EQ(settings.bad_area_dir, c.bad_area_dir) << row;
  }
}

}  // namespace
