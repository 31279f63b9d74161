#include "platform/process_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ProcessIdentity;

// A host name is one word of a flag's line, whatever the system calls the
// computer.
TEST(ProcessIdentityTest, TheHostNameIsOneShortWord) {
  struct Case {
    std::string name;
    const char* kept;
  } cases[] = {
      {"node", "node"},
      {"sixteen-chars-ab", "sixteen-chars-ab"},
      {"fidonode.example.org", "fidonode.example"},
      {"my node", "my_node"},
      {"tab\there\r\n", "tab_here__"},
      {"\xc3\xa9t\xc3\xa9", "__t__"},
      {"del\x7f~", "del_~"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::identity_host(c.name), c.kept) << c.name;
}

// This process is named whole, and as one that runs: a flag of its own is
// never stale to itself.
TEST(ProcessIdentityTest, ThisProcessRuns) {
  ProcessIdentity own;
  ASSERT_TRUE(platform::own_identity(own));
  EXPECT_GT(own.process, 0u);
  EXPECT_GT(own.group, 0u);
  EXPECT_FALSE(own.host.empty());
  EXPECT_EQ(platform::identity_host(own.host), own.host);
  EXPECT_FALSE(own.boot.empty());
  EXPECT_LE(own.boot.size(), platform::kMaxBootLength);
  EXPECT_EQ(own.boot.find(' '), std::string::npos);
  EXPECT_FALSE(platform::identity_ended(own));
  EXPECT_FALSE(platform::process_ended(own.process));

  ProcessIdentity again;
  ASSERT_TRUE(platform::own_identity(again));
  EXPECT_EQ(again.process, own.process);
  EXPECT_EQ(again.host, own.host);
  EXPECT_EQ(again.boot, own.boot);
  EXPECT_EQ(again.group, own.group);
  EXPECT_EQ(again.start, own.start);
}

// Ids that name no process are never taken for an ended one: 0 means the
// caller's own group to some calls, or the system's idle process.
TEST(ProcessIdentityTest, NoProcessIdIsNotAnEndedProcess) {
  EXPECT_FALSE(platform::process_ended(0));
  ProcessIdentity none;
  ASSERT_TRUE(platform::own_identity(none));
  none.process = 0;
  none.group = 0;
  EXPECT_FALSE(platform::identity_ended(none));
}

}  // namespace
