#include "packer/busy_flag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using packer::FlagHolderKind;
using platform::ProcessIdentity;

constexpr std::uint64_t kMaxProcessId = 4294967295u;  // a DWORD, or a pid_t
constexpr std::uint64_t kMaxNumber = std::numeric_limits<std::uint64_t>::max();

ProcessIdentity identity(std::uint64_t process, const std::string& host,
                         const std::string& boot, std::uint64_t group,
                         std::uint64_t start) {
  ProcessIdentity result;
  result.process = process;
  result.host = host;
  result.boot = boot;
  result.group = group;
  result.start = start;
  return result;
}

// The line names the holder in one fixed order, and reads back whole: the
// longest identity still makes a line of under 70 characters, the most
// that a mailer reading process information from a flag expects.
TEST(FlagLineTest, NamesTheHolderInOneShortLine) {
  struct Case {
    ProcessIdentity identity;
    const char* line;
  } cases[] = {
      {identity(4711, "node", "bd85eb0a", 4700, 123456),
       "4711 node bd85eb0a 4700 123456\n"},
      {identity(8, "WORKSTATION", "-", 8, 133497312000000000),
       "8 WORKSTATION - 8 133497312000000000\n"},
      {identity(kMaxProcessId, "sixteen-chars-ab", "ffffffff", kMaxProcessId,
                kMaxNumber),
       "4294967295 sixteen-chars-ab ffffffff 4294967295 "
       "18446744073709551615\n"},
  };
  for (const Case& c : cases) {
    std::string line = packer::flag_line(c.identity);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(line.size(), 70u) << c.line;
    packer::FlagHolder holder = packer::parse_flag_line(line);
    EXPECT_EQ(holder.kind, FlagHolderKind::Identity) << c.line;
    EXPECT_EQ(holder.identity.process, c.identity.process) << c.line;
    EXPECT_EQ(holder.identity.host, c.identity.host) << c.line;
    EXPECT_EQ(holder.identity.boot, c.identity.boot) << c.line;
    EXPECT_EQ(holder.identity.group, c.identity.group) << c.line;
    EXPECT_EQ(holder.identity.start, c.identity.start) << c.line;
  }
}

// Only a whole line of one of the two forms names a holder: anything else,
// a line cut short while it was written among them, is a flag that names
// nobody and stays held.
TEST(FlagLineTest, WhatAFlagsContentSaysOfItsHolder) {
  struct Case {
    std::string content;
    FlagHolderKind kind;
    std::uint64_t process;
  } cases[] = {
      {"4711 node bd85eb0a 4700 123456\n", FlagHolderKind::Identity, 4711},
      // A mailer's process id, with either line end.
      {"815\n", FlagHolderKind::Process, 815},
      {"815\r\n", FlagHolderKind::Process, 815},
      {"4294967295\n", FlagHolderKind::Process, kMaxProcessId},
      // Empty, or no line end: nothing, or a line still being written.
      {"", FlagHolderKind::Unknown, 0},
      {"\n", FlagHolderKind::Unknown, 0},
      {"815", FlagHolderKind::Unknown, 0},
      {"4711 node bd85eb0a 4700 123456", FlagHolderKind::Unknown, 0},
      {"4711 node bd85eb0a 4700 123456\r\n", FlagHolderKind::Unknown, 0},
      // Not a number, no holder, a number too large.
      {"0\n", FlagHolderKind::Unknown, 0},
      {"-815\n", FlagHolderKind::Unknown, 0},
      {"+815\n", FlagHolderKind::Unknown, 0},
      {" 815\n", FlagHolderKind::Unknown, 0},
      {"815 \n", FlagHolderKind::Unknown, 0},
      {"81x5\n", FlagHolderKind::Unknown, 0},
      {"18446744073709551616\n", FlagHolderKind::Unknown, 0},
      {"busy\n", FlagHolderKind::Unknown, 0},
      // Words missing, doubled blanks, a word too long, a zero id.
      {"4711 node bd85eb0a 4700\n", FlagHolderKind::Unknown, 0},
      {"4711 node bd85eb0a 4700 123456 9\n", FlagHolderKind::Unknown, 0},
      {"4711  node bd85eb0a 4700 123456\n", FlagHolderKind::Unknown, 0},
      {"4711 seventeen-chars-ab bd85eb0a 4700 123456\n",
       FlagHolderKind::Unknown, 0},
      {"4711 node bd85eb0a1 4700 123456\n", FlagHolderKind::Unknown, 0},
      {"0 node bd85eb0a 4700 123456\n", FlagHolderKind::Unknown, 0},
      {"4711 node bd85eb0a 0 123456\n", FlagHolderKind::Unknown, 0},
      {"4711 node bd85eb0a 4700 x\n", FlagHolderKind::Unknown, 0},
      {"4711 no\tde bd85eb0a 4700 123456\n", FlagHolderKind::Unknown, 0},
      {"815\n815\n", FlagHolderKind::Unknown, 0},
  };
  for (const Case& c : cases) {
    packer::FlagHolder holder = packer::parse_flag_line(c.content);
    EXPECT_EQ(holder.kind, c.kind) << '"' << c.content << '"';
    EXPECT_EQ(holder.identity.process, c.process) << '"' << c.content << '"';
  }
}

// Without -b age makes no flag stale but an empty flag's change before this
// boot; with it, any flag whose last change
// lies further back is, whatever it holds. Flags that name no holder, or
// one of another computer, are held otherwise; so is every flag of our
// form while this run's own identity is not known.
TEST(StaleReasonTest, ByAgeAndByTheHolderNamed) {
  ProcessIdentity own = identity(4711, "node", "bd85eb0a", 4700, 123456);
  const std::string other_host = "4711 elsewhere bd85eb0a 4700 123456\n";
  const std::int64_t uptime = platform::seconds_since_boot();
  ASSERT_GT(uptime, 0);
  ProcessIdentity running;
  ASSERT_TRUE(platform::own_identity(running));
  const std::string running_flag = std::to_string(running.process) + "\n";
  struct Case {
    const char* name;
    std::string content;
    std::int64_t age_seconds;
    std::optional<unsigned> stale_minutes;
    bool own_known;
    const char* reason;
  } cases[] = {
      {"empty, of this boot, no -b", "", uptime - 5, std::nullopt, true, ""},
      {"empty, before this boot", "", uptime + 5, std::nullopt, true,
       "made before this boot"},
      {"a mailer's whose process runs, before this boot", running_flag,
       uptime + 5, std::nullopt, true, ""},
      {"another host's, before this boot", other_host, uptime + 5, std::nullopt,
       true, ""},
      {"empty, older than -b", "", 301, 5u, true, "older than 5 min"},
      {"empty, as old as -b", "", 300, 5u, true, ""},
      {"empty, changed in the future", "", -100000, 5u, true, ""},
      {"another host's, older than -b", other_host, 7201, 120u, true,
       "older than 120 min"},
      {"another host's, younger", other_host, 60, 120u, true, ""},
      {"garbage, older than -b", "busy\n", 61, 1u, true, "older than 1 min"},
      {"garbage", "busy\n", 61, std::nullopt, true, ""},
      {"another host's", other_host, 0, std::nullopt, true, ""},
      {"another host's, identity unknown", other_host, 0, std::nullopt, false,
       ""},
  };
  for (const Case& c : cases) {
    platform::FileStamp stamp;
    stamp.content = c.content;
    stamp.age_seconds = c.age_seconds;
    EXPECT_EQ(packer::stale_reason(stamp, c.stale_minutes,
                                   c.own_known ? &own : nullptr),
              c.reason)
        << c.name;
  }
}

}  // namespace
