#include "platform/process_identity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using platform::ProcessIdentity;
using testing_support::exists;

class ProcessIdentityPosixTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(platform::own_identity(own_));
    // Programs orphaned in a test are handed to this process, so that it
    // can wait for them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  // The identity of `process` in `group` on this computer and boot.
  ProcessIdentity of(pid_t process, pid_t group, std::uint64_t start) const {
    ProcessIdentity result = own_;
    result.process = static_cast<std::uint64_t>(process);
    result.group = static_cast<std::uint64_t>(group);
    result.start = start;
    return result;
  }

  ProcessIdentity own_;
};

// Starts fakeprog with `args` in this process's group; returns its pid, or
// -1.
pid_t start_fakeprog(std::vector<std::string> args) {
  args.insert(args.begin(), "fakeprog");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, FAKEPROG_PATH, nullptr, nullptr, argv.data(),
                    environ) != 0)
    return -1;
  return pid;
}

void wait_for_file(const std::string& path) {
  while (!exists(path))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A group of its own, as cron gives a run, or the group of a script: it
// counts as ended once none of it runs, and only then.
TEST_F(ProcessIdentityPosixTest, AGroupEndsWithItsLastProcess) {
  testing_support::PeerProcess program;
  ASSERT_EQ(
      program.start(FAKEPROG_PATH, {"fakeprog", "--hold=held"}, dir(), "out"),
      "");
  wait_for_file("held");
  const pid_t pid = program.pid();
  const std::uint64_t start = testing_support::process_start_time(pid);
  ASSERT_NE(start, 0u);
  ProcessIdentity another_boot = of(pid, pid, start);
  another_boot.boot = "00000000";
  struct Case {
    const char* name;
    ProcessIdentity identity;
    bool ended;
  } running[] = {
      {"the group runs", of(pid, pid, start), false},
      {"its first process ended, the group runs", of(2147483000, pid, start),
       false},
      // The group's id now names a process that started later: the group
      // once named had ended.
      {"another process has the group's id", of(pid, pid, start + 1), true},
      {"the id was free when the line was written", of(pid, pid, 0), true},
      {"another boot", another_boot, true},
  };
  for (const Case& c : running)
    EXPECT_EQ(platform::identity_ended(c.identity), c.ended) << c.name;
  EXPECT_FALSE(platform::process_ended(static_cast<std::uint64_t>(pid)));

  std::filesystem::remove("held");
  int exit_code = -1;
  ASSERT_TRUE(program.wait(std::chrono::seconds(60), exit_code));
  EXPECT_TRUE(platform::identity_ended(of(pid, pid, start)));
  EXPECT_TRUE(platform::process_ended(static_cast<std::uint64_t>(pid)));
}

// A run killed while its archiver runs: the group's first process is gone,
// but the archiver it started may still write the bundle.
TEST_F(ProcessIdentityPosixTest, AnOrphanedProgramKeepsItsGroupRunning) {
  pid_t leader = ::fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    if (::setpgid(0, 0) != 0) ::_exit(2);
    pid_t archiver = start_fakeprog({"--hold=held"});
    if (archiver < 0) ::_exit(2);
    wait_for_file("held");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(leader, &status, 0), leader);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The start time of a process that has ended is not read any more.
  ProcessIdentity identity = of(leader, leader, 1);
  EXPECT_FALSE(platform::identity_ended(identity));
  EXPECT_TRUE(platform::process_ended(static_cast<std::uint64_t>(leader)));

  std::filesystem::remove("held");
  ASSERT_GT(::waitpid(-leader, &status, 0), 0);
  EXPECT_TRUE(platform::identity_ended(identity));
}

// What else than the judge and its parent, the group's leader, the group
// holds when the judge looks.
enum class Others { None, Running, Ended };

// Forks a process that leads a group of its own, as a script that starts
// one program after another, or a daemon, does. It starts fakeprog, which
// ends (a run that was killed), then `others`, and then a judge: a child
// that tells whether the group of the ended program has ended. Returns the
// judge's answer: 0 ended, 1 not, 2 when the scene could not be set.
int judge_in_a_script(Others others) {
  pid_t leader = ::fork();
  if (leader < 0) return 2;
  if (leader == 0) {
    if (::setpgid(0, 0) != 0) ::_exit(2);
    pid_t killed = start_fakeprog({});
    if (killed < 0 || ::waitpid(killed, nullptr, 0) != killed) ::_exit(2);
    pid_t other = -1;
    if (others == Others::Running) {
      other = start_fakeprog({"--hold=held"});
      wait_for_file("held");
    } else if (others == Others::Ended) {
      // Ended but not yet waited for: a zombie.
      other = start_fakeprog({});
      siginfo_t info;
      if (::waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOWAIT) !=
          0)
        ::_exit(2);
    }
    ProcessIdentity identity;
    if (!platform::own_identity(identity)) ::_exit(2);
    identity.process = static_cast<std::uint64_t>(killed);
    pid_t judge = ::fork();
    if (judge == 0) ::_exit(platform::identity_ended(identity) ? 0 : 1);
    int status = 0;
    if (judge < 0 || ::waitpid(judge, &status, 0) != judge) ::_exit(2);
    ::unlink("held");
    if (other > 0) ::waitpid(other, nullptr, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  if (::waitpid(leader, &status, 0) != leader || !WIFEXITED(status)) return 2;
  return WEXITSTATUS(status);
}

// The process that judges and those that started it may share the group
// of the run that was killed: they do not keep it running.
TEST_F(ProcessIdentityPosixTest, TheJudgeAndItsParentsDoNotCount) {
  struct Case {
    const char* name;
    Others others;
    int answer;
  } cases[] = {
      {"nothing else", Others::None, 0},
      {"another program runs", Others::Running, 1},
      {"another program ended, not yet waited for", Others::Ended, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(judge_in_a_script(c.others), c.answer) << c.name;
}

}  // namespace
