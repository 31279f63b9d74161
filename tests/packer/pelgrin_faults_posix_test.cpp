// The packer under faults, as a sysop's node meets them: side files and
// flow files that cannot be written, flow files that are no files, flags
// that cannot be made, request words that would reach a program as options,
// and a tosser that writes while the packer runs. Whatever happens, every
// packet ends up in a bundle that a flow file lists, or its request stands
// in a side file or the batch file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/packer/pelgrin_fixture.h"
#include "tests/support/fault_env.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using pelgrin_testing::kDirectory;
using pelgrin_testing::kGone;
using pelgrin_testing::text_of;
using pelgrin_testing::zip_names;
using testing_support::exists;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

const std::string kCtrlZ = "\x1a";

// Long enough for any run of these tests on a loaded machine; it only
// keeps a run that hangs from stopping the suite.
constexpr std::chrono::seconds kWatchdog{120};

// Stand-ins that do an archiver's work in the crudest way (the bundle is
// the packets one after the other) and then something more:
//   CRUDE  nothing more
//   TOSS   appends late.txt to hobrun.bat, as a tosser adds a batch line
//   PROBE  appends probe.txt to hobrun.bat
//   FILLS  fills the file system of "full" to its last byte
//   REC    records that it was started, and packs nothing
const char kFakeArchivers[] =
    "Archiver CRUDE\r\nAdd fakeprog --append %a %f\r\nIdent 0,fff8\r\nEnd\r\n"
    "Archiver TOSS\r\n"
    "Add fakeprog --append --append-from=late.txt:hobrun.bat %a %f\r\n"
    "Ident 0,fff6\r\nEnd\r\n"
    "Archiver PROBE\r\n"
    "Add fakeprog --append --append-from=probe.txt:hobrun.bat %a %f\r\n"
    "Ident 0,fff5\r\nEnd\r\n"
    "Archiver FILLS\r\nAdd fakeprog --append --fill=full/filler %a %f\r\n"
    "Ident 0,fff9\r\nEnd\r\n"
    "Archiver REC\r\nAdd fakeprog --log=started %a %f\r\nIdent "
    "0,fff7\r\nEnd\r\n";

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

// The files a request may leave only by mistake, anywhere below the test
// directory: busy flags and their temporary names, packets under their
// temporary name, undo records and snapshots, a batch file taken away at
// the end of a run, and the LeftFile on its way to the batch file's place.
std::vector<std::string> leftovers() {
  static const std::set<std::string> kExtensions = {
      ".BSY", ".XQW", ".PKT", ".SNAPSHOT", ".UNDO", ".TAKEN", ".LEFT"};
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(
           ".", fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::toupper(c));
    if (kExtensions.count(extension))
      found.push_back(it->path().lexically_relative(".").generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

using Names = std::vector<std::string>;

class PelgrinFaultsTest : public pelgrin_testing::PelgrinTest {
 protected:
  void SetUp() override {
    PelgrinTest::SetUp();
    write_file(
        "compress.cfg",
        pelgrin_testing::config_of(pelgrin_testing::kRealZip) + kFakeArchivers);
  }
  // Runs pelgrin as PelgrinTest::pelgrin does, but under the watchdog, with
  // `env` added to the environment.
  RunResult pelgrin_bounded(const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
    RunResult result = testing_support::run_bounded(PELGRIN_PATH, argv_of(args),
                                                    kWatchdog, ".", env);
    EXPECT_FALSE(result.timed_out) << "pelgrin hung: " << joined(args);
    return result;
  }
  // Empties the directories and removes the side files, the log and the
  // batch file, for the next row of a table.
  void start_row() {
    for (const char* dir : {"in", "out"}) {
      fs::remove_all(dir);
      fs::create_directory(dir);
    }
    for (const char* name :
         {"S", "s", "E", "e", "log", "hobrun.bat", "started"})
      fs::remove_all(name);
  }
};

// ---------------------------------------------------------------------------
// A batch file that is one of the run's side files or its log.

TEST_F(PelgrinFaultsTest, ABatchFileThatIsASideFileIsRefused) {
  enum class Link { None, Hard, Symbolic };
  struct Case {
    const char* file;  // the file that holds the batch line
    Link link;         // how the batch argument reaches it
    std::vector<std::string> args;
  } cases[] = {
      {"S", Link::None, {"@S", "-r", "-nlog"}},
      {"s", Link::None, {"@s", "-r", "-nlog"}},
      {"E", Link::None, {"@E", "-r", "-nlog"}},
      {"e", Link::None, {"@e", "-r", "-nlog"}},
      {"S", Link::None, {"@./S", "-r", "-nlog"}},
      {"x", Link::None, {"@x", "-sx", "-r", "-nlog"}},
      {"x", Link::None, {"@x", "-ex", "-r", "-nlog"}},
      {"x", Link::None, {"@x", "-s", "./x", "-r", "-nlog"}},
      {"x", Link::None, {"@x", "-nx", "-r"}},
      {"S", Link::Hard, {"@h", "-r", "-nlog"}},
      {"S", Link::Symbolic, {"@h", "-r", "-nlog"}},
      {"e", Link::Symbolic, {"@h", "-r", "-nlog"}},
  };
  const std::string batch = "pelgrin in/p out/n out/n.MO0 #\r\n";
  const char* const kLinks[] = {"", " (h a hard link to ", " (h a symlink to "};
  for (const Case& c : cases) {
    std::string row = joined(c.args) + kLinks[static_cast<int>(c.link)] +
                      (c.link == Link::None ? "" : c.file + std::string(")"));
    start_row();
    fs::remove_all("x");
    fs::remove_all("h");
    write_file("in/p.OUT", "packet");
    write_file(c.file, batch);
    if (c.link == Link::Hard) fs::create_hard_link(c.file, "h");
    if (c.link == Link::Symbolic) fs::create_symlink(c.file, "h");
    RunResult result = pelgrin_bounded(c.args);
    std::string path = c.args[0].substr(1);
    std::string message =
        "pelgrin: Batch file " + path + " is also a side file\r\n";
    EXPECT_EQ(result.exit_code, 102) << row;
    EXPECT_EQ(result.out, "") << row;
    // Nothing done: the request stands where it stood, and no other file
    // came or went. The log of -nx is the batch file itself.
    if (c.args[1] == "-nx") {
      EXPECT_EQ(read_file("x"), batch + message) << row;
    } else {
      EXPECT_EQ(read_file("log"), message) << row;
      EXPECT_EQ(read_file(c.file), batch) << row;
    }
    EXPECT_EQ(read_file("in/p.OUT"), "packet") << row;
    EXPECT_TRUE(fs::is_empty("out")) << row;
    for (const char* side : {"S", "s", "E", "e", "x"})
      EXPECT_EQ(exists(side), side == std::string(c.file))
          << row << " " << side;
    EXPECT_EQ(leftovers(), Names{}) << row;
  }
}

// ---------------------------------------------------------------------------
// Side files that cannot be written: a directory stands in their place.

TEST_F(PelgrinFaultsTest, ARequestNotRecordedKeepsTheBatchFile) {
  const std::string busy = "p in/x out/x out/x.MO0 #";     // out/x is busy
  const std::string missing = "p in/m out/m out/m.MO0 #";  // no packet
  const std::string good = "p in/a out/a out/a.MO0 #";
  struct Case {
    const char* name;
    const char* directory;  // the side file that is a directory
    std::string batch;
    std::vector<std::string> switches;
    int exit_code;
    std::string log;
    std::string left, error;  // S and E afterwards
  } cases[] = {
      {"ErrorFile unwritable, -r",
       "E",
       busy + "\r\n" + missing + "\r\n" + good + "\r\n",
       {"-r"},
       103,
       "pelgrin: in/m.OUT - Not found file to be sent\r\n"
       "pelgrin: Can't append line " +
           missing +
           " to E\r\n"
           "pelgrin: Batch file hobrun.bat kept: a request could not be "
           "recorded\r\n",
       busy + " \r\n",
       kDirectory},
      {"LeftFile unwritable, -r",
       "S",
       busy + "\r\n" + missing + "\r\n" + good + "\r\n",
       {"-r"},
       103,
       "pelgrin: Can't append line " + busy +
           " to S\r\n"
           "pelgrin: in/m.OUT - Not found file to be sent\r\n"
           "pelgrin: Batch file hobrun.bat kept: a request could not be "
           "recorded\r\n",
       kDirectory,
       missing + " \r\n"},
      {"ErrorFile unwritable, no -r",
       "E",
       missing + "\r\n" + good + "\r\n",
       {},
       103,
       "pelgrin: in/m.OUT - Not found file to be sent\r\n"
       "pelgrin: Can't append line " +
           missing + " to E\r\n",
       kGone,
       kDirectory},
      // 103 comes before 102.
      {"and a wrong line",
       "E",
       missing + "\r\nwrong line\r\n" + good + "\r\n",
       {"-r"},
       103,
       "pelgrin: in/m.OUT - Not found file to be sent\r\n"
       "pelgrin: Can't append line " +
           missing +
           " to E\r\n"
           "pelgrin: Wrong line in hobrun.bat\r\n",
       kGone,
       kDirectory},
  };
  for (const Case& c : cases) {
    start_row();
    write_file("out/x.BSY", "");
    write_file("in/x.OUT", "x");
    write_file("in/a.OUT", "a");
    fs::create_directory(c.directory);
    write_file("hobrun.bat", c.batch);
    std::vector<std::string> args = {"@hobrun.bat", "-nlog"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult result = pelgrin_bounded(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(read_file("log"), c.log) << c.name;
    EXPECT_EQ(read_file("hobrun.bat"), c.batch) << c.name;
    EXPECT_EQ(text_of("S"), c.left) << c.name;
    EXPECT_EQ(text_of("E"), c.error) << c.name;
    // The run went on: the good request was done.
    EXPECT_EQ(zip_names("out/a.MO0"), "a.PKT\n") << c.name;
    EXPECT_EQ(read_file("out/a.DLO"), "#out/a.MO0\r\n") << c.name;
    EXPECT_EQ(read_file("in/x.OUT"), "x") << c.name;
    EXPECT_EQ(leftovers(), Names{"out/x.BSY"}) << c.name;
    fs::remove_all(c.directory);
  }

  // A direct run ends with 103 as well.
  start_row();
  fs::create_directory("E");
  RunResult result = pelgrin_bounded({"in/m", "out/m", "out/m.MO0", "#"});
  EXPECT_EQ(result.exit_code, 103);
  EXPECT_EQ(
      result.out,
      "pelgrin: in/m.OUT - Not found file to be sent\r\n"
      "pelgrin: Can't append line pelgrin in/m out/m out/m.MO0 # to E\r\n");
}

// ---------------------------------------------------------------------------
// A full disk: a small tmpfs at "full", filled to its last byte.

class PelgrinFullDiskTest : public PelgrinFaultsTest {
 protected:
  void SetUp() override {
    PelgrinFaultsTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    fs::create_directory("full");
    mount_point_ = dir() + "/full";
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs at " << mount_point_ << ": "
                   << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    PelgrinFaultsTest::TearDown();
  }
  // Removes everything on the tmpfs.
  void empty_disk() {
    for (auto& entry : fs::directory_iterator("full")) fs::remove_all(entry);
  }
  // Fills the tmpfs, so that a write that needs a new block there fails
  // with ENOSPC; a new empty file can still be made.
  void fill_disk() {
    RunResult fill =
        testing_support::run("./fakeprog", {"fakeprog", "--fill=full/filler"});
    ASSERT_EQ(fill.exit_code, 0);
    int fd = ::open("full/probe", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    fs::remove("full/probe");
  }

  std::string mount_point_;
  bool mounted_ = false;
};

TEST_F(PelgrinFullDiskTest, SideFilesOnAFullDisk) {
  const std::string full = mount_point_ + "/";
  const std::string busy = "p in/x out/x out/x.MO0 #";     // out/x is busy
  const std::string missing = "p in/m out/m out/m.MO0 #";  // no packet
  const std::string good = "p in/a out/a out/a.MO0 #";
  const std::string kept =
      "pelgrin: Batch file hobrun.bat kept: a request could not be "
      "recorded\r\n";
  const std::string tail = "p in/b out/b out/b.MO0 #\r\n";
  struct Case {
    const char* name;
    std::string batch;
    std::vector<std::string> switches;
    int exit_code;
    std::string log;
    std::string left, error;  // S and E in the test directory afterwards
    std::string batch_after;  // "": as it was before the run
  } cases[] = {
      {"ErrorFile on the full disk",
       busy + "\r\n" + missing + "\r\n" + good + "\r\n",
       {"-r", "-e", full + "E"},
       103,
       "pelgrin: in/m.OUT - Not found file to be sent\r\n"
       "pelgrin: Can't append line " +
           missing + " to " + full + "E\r\n" + kept,
       busy + " \r\n",
       "",
       ""},
      {"LeftFile on the full disk",
       busy + "\r\n" + missing + "\r\n" + good + "\r\n",
       {"-r", "-s", full + "S"},
       103,
       "pelgrin: Can't append line " + busy + " to " + full +
           "S\r\n"
           "pelgrin: in/m.OUT - Not found file to be sent\r\n" +
           kept,
       "",
       missing + " \r\n",
       ""},
      {"ErrorFile on the full disk, no -r",
       missing + "\r\n" + good + "\r\n",
       {"-e", full + "E"},
       103,
       "pelgrin: in/m.OUT - Not found file to be sent\r\n"
       "pelgrin: Can't append line " +
           missing + " to " + full + "E\r\n",
       "",
       "",
       ""},
      {"data behind a Ctrl-Z cannot go to the LeftFile",
       good + "\r\n" + kCtrlZ + tail,
       {"-r", "-s", full + "S"},
       103,
       "pelgrin: Can't move file hobrun.bat.taken to " + full + "S\r\n" + kept,
       "",
       "",
       ""},
      // The last line has no line end: the line the archiver appends is read
      // by the end of run, after the batch file was taken away.
      {"a late line cannot go to the ErrorFile",
       "p in/a out/a out/a.MO0 # TOSS",
       {"-r", "-e", full + "E"},
       103,
       "pelgrin: in/m.OUT - Not found file to be sent\r\n"
       "pelgrin: Can't append line " +
           missing + " to " + full + "E\r\n" + kept,
       "",
       "",
       "p in/a out/a out/a.MO0 # TOSS" + missing + "\r\n"},
  };
  for (const Case& c : cases) {
    start_row();
    empty_disk();
    fill_disk();
    write_file("out/x.BSY", "");
    write_file("in/x.OUT", "x");
    write_file("in/a.OUT", "a");
    write_file("in/b.OUT", "b");
    write_file("late.txt", missing + "\r\n");
    write_file("hobrun.bat", c.batch);
    std::vector<std::string> args = {"@hobrun.bat", "-nlog"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult result = pelgrin_bounded(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(read_file("log"), c.log) << c.name;
    // The batch file stays as it is, and the lines already written to a
    // side file stay there.
    EXPECT_EQ(read_file("hobrun.bat"),
              c.batch_after.empty() ? c.batch : c.batch_after)
        << c.name;
    EXPECT_EQ(read_file("S"), c.left) << c.name;
    EXPECT_EQ(read_file("E"), c.error) << c.name;
    EXPECT_EQ(read_file("full/S"), "") << c.name;
    EXPECT_EQ(read_file("full/E"), "") << c.name;
    EXPECT_EQ(read_file("in/x.OUT"), "x") << c.name;
    EXPECT_EQ(read_file("in/b.OUT"), "b") << c.name;
    EXPECT_FALSE(exists("in/a.OUT")) << c.name;
    EXPECT_TRUE(exists("out/a.MO0")) << c.name;
    EXPECT_EQ(read_file("out/a.DLO"), "#out/a.MO0\r\n") << c.name;
    EXPECT_EQ(leftovers(), Names{"out/x.BSY"}) << c.name;
  }
}

// When the flow file cannot take the bundle's line, the bundle would never
// be sent: the request is undone and waits in the LeftFile.
TEST_F(PelgrinFullDiskTest, FlowFileOnAFullDisk) {
  const std::string kept =
      "pelgrin: Batch file hobrun.bat kept: a request could not be "
      "recorded\r\n";
  struct Case {
    const char* name;
    std::string line;           // the batch line
    bool full_before;           // the disk is full before the run
    std::string bundle_before;  // the bundle before the run; "" for none
    std::string move_command;
    int exit_code;
    std::string log;
    std::string left_file;  // the LeftFile of the request's letter case
    std::string packet;     // where the packet must be afterwards
  } cases[] = {
      {"disk full before the run", "p in/p full/n full/n.MO0 #", true, "",
       "mv -f", 0,
       "pelgrin: Can't write file full/n.undo: No space left on device\r\n",
       "S", "in/p.OUT"},
      {"archiver fills the disk, new bundle",
       "p in/p full/n full/n.MO0 # FILLS", false, "", "mv -f", 103,
       "pelgrin: Can't append line full/n.MO0 to full/n.DLO\r\n" + kept, "S",
       "in/p.OUT"},
      {"archiver fills the disk, existing bundle",
       "p in/p full/n full/n.MO0 # FILLS", false, "\xff\xf9 earlier packets",
       "mv -f", 103,
       "pelgrin: Can't append line full/n.MO0 to full/n.DLO\r\n" + kept, "S",
       "in/p.OUT"},
      {"move command fills the disk", "p full/in/p full/n full/n.OUT d", false,
       "", "fakeprog --move --fill=full/filler", 103,
       "pelgrin: Can't append line full/n.OUT to full/n.dlo\r\n" + kept, "s",
       "full/in/p.OUT"},
  };
  for (const Case& c : cases) {
    start_row();
    empty_disk();
    fs::create_directory("full/in");
    write_file(c.packet, "packet");
    if (!c.bundle_before.empty()) write_file("full/n.MO0", c.bundle_before);
    if (c.full_before) fill_disk();
    write_file("hobrun.bat", c.line + "\r\n");
    RunResult result =
        pelgrin_bounded({"@hobrun.bat", "-r", "-nlog", "-m", c.move_command});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(read_file("log"), c.log) << c.name;
    EXPECT_EQ(read_file(c.packet), "packet") << c.name;
    if (c.exit_code == 0) {
      // Recorded in the LeftFile, which the end of run made the batch file.
      EXPECT_EQ(read_file("hobrun.bat"), c.line + " \r\n") << c.name;
      EXPECT_FALSE(exists(c.left_file)) << c.name;
    } else {
      EXPECT_EQ(read_file("hobrun.bat"), c.line + "\r\n") << c.name;
      EXPECT_EQ(read_file(c.left_file), c.line + " \r\n") << c.name;
    }
    // The bundle is as it was, and no flow file lists anything.
    if (c.bundle_before.empty())
      EXPECT_FALSE(exists("full/n.MO0")) << c.name;
    else
      EXPECT_EQ(read_file("full/n.MO0"), c.bundle_before) << c.name;
    EXPECT_FALSE(exists("full/n.OUT")) << c.name;
    EXPECT_FALSE(exists("full/n.DLO")) << c.name;
    EXPECT_FALSE(exists("full/n.dlo")) << c.name;
    EXPECT_FALSE(exists("E")) << c.name;
    EXPECT_EQ(leftovers(), Names{}) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Syncs that fail: what is not on the disk is not done. Before the archiver
// the request waits; after it, the whole group of requests made since the
// last sync is undone and waits in the LeftFile, its packets under their
// names again and the bundle as it was.

TEST_F(PelgrinFaultsTest, WorkThatCannotBeSyncedIsUndoneAndWaits) {
  const std::string lines =
      "p in/p out/n out/n.MO0 # CRUDE\r\np in/q out/n out/n.MO0 # CRUDE\r\n";
  const std::string earlier = "\xff\xf8 earlier packets";
  struct Case {
    const char* name;
    const char* rule;
    std::string log;
  } cases[] = {
      {"the snapshot, before the archiver", "sync:EIO:out/n.snapshot",
       "pelgrin: Can't write file out/n.undo: Input/output error\r\n"},
      // The file system is synced through the first file the group named
      // there: the flow file, opened before the bundle was written.
      {"the group, after the archiver", "sync:EIO:out/n.DLO",
       "pelgrin: Can't sync out/n.DLO: Input/output error\r\n"},
  };
  for (const Case& c : cases) {
    start_row();
    write_file("in/p.OUT", "p");
    write_file("in/q.OUT", "q");
    write_file("out/n.MO0", earlier);
    write_file("hobrun.bat", lines);
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"},
                                       testing_support::fault_shim_env(c.rule));
    EXPECT_EQ(result.exit_code, 0) << c.name;
    std::string log = read_file("log");
    EXPECT_EQ(log.substr(0, c.log.size()), c.log) << c.name;
    EXPECT_EQ(read_file("in/p.OUT"), "p") << c.name;
    EXPECT_EQ(read_file("in/q.OUT"), "q") << c.name;
    EXPECT_EQ(read_file("out/n.MO0"), earlier) << c.name;
    // Both requests wait: the run goes on to the second after the first
    // failed before its archiver, and the group held both after it.
    EXPECT_EQ(read_file("S"),
              "p in/p out/n out/n.MO0 # CRUDE \r\n"
              "p in/q out/n out/n.MO0 # CRUDE \r\n")
        << c.name;
    EXPECT_EQ(read_file("hobrun.bat"), lines) << c.name;
    EXPECT_EQ(leftovers(), Names{}) << c.name;
  }
}

// A LOC request of the failed group waits in the LeftFile of its own case,
// the file back at its source.
TEST_F(PelgrinFaultsTest, ALocRequestThatCannotBeSyncedWaitsInItsCase) {
  start_row();
  write_file("in/l.PKT", "local");
  write_file("hobrun.bat", "p in/l out/loc PKT d LOC\r\n");
  RunResult result =
      pelgrin_bounded({"@hobrun.bat", "-nlog", "-m", "mv -f"},
                      testing_support::fault_shim_env("sync:EIO:out"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file("log"),
            "pelgrin: Can't sync out/loc: Input/output error\r\n");
  EXPECT_EQ(read_file("in/l.PKT"), "local");
  EXPECT_FALSE(exists("out/loc"));
  EXPECT_EQ(read_file("s"), "p in/l out/loc PKT d LOC \r\n");
  EXPECT_FALSE(exists("S"));
  EXPECT_EQ(leftovers(), Names{"in/l.PKT"});
}

// ---------------------------------------------------------------------------
// Flow files that are no regular files.

TEST_F(PelgrinFaultsTest, AFlowFileThatIsNoFileIsRefusedWithoutWaiting) {
  enum class Kind { Fifo, Directory, LinkToFifo };
  struct Case {
    const char* name;
    Kind kind;
    const char* flavour;
    const char* flow;        // the flow file of the request
    const char* error_file;  // of the request's letter case
    const char* reason;
  } cases[] = {
      {"FIFO", Kind::Fifo, "#", "out/n.DLO", "E", "not a regular file"},
      {"lower-case FIFO", Kind::Fifo, "d", "out/n.dlo", "e",
       "not a regular file"},
      {"directory", Kind::Directory, "#", "out/n.DLO", "E", "Is a directory"},
      {"symlink to a FIFO", Kind::LinkToFifo, "#", "out/n.DLO", "E",
       "not a regular file"},
  };
  for (const Case& c : cases) {
    start_row();
    fs::remove_all("fifo");
    write_file("in/p.OUT", "packet");
    write_file("in/p.out", "packet");
    if (c.kind == Kind::Fifo) {
      ASSERT_EQ(::mkfifo(c.flow, 0644), 0) << c.name;
    }
    if (c.kind == Kind::Directory) fs::create_directory(c.flow);
    if (c.kind == Kind::LinkToFifo) {
      ASSERT_EQ(::mkfifo("fifo", 0644), 0) << c.name;
      fs::create_symlink("../fifo", c.flow);
    }
    std::string line = std::string("p in/p out/n out/n.MO0 ") + c.flavour;
    write_file("hobrun.bat", line + "\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), std::string("pelgrin: Can't open flow file ") +
                                    c.flow + ": " + c.reason + "\r\n")
        << c.name;
    EXPECT_EQ(read_file(c.error_file), line + " \r\n") << c.name;
    EXPECT_EQ(read_file("in/p.OUT"), "packet") << c.name;
    EXPECT_EQ(read_file("in/p.out"), "packet") << c.name;
    EXPECT_FALSE(exists("out/n.MO0")) << c.name;
    EXPECT_FALSE(exists("S") || exists("s")) << c.name;
    EXPECT_EQ(fs::symlink_status(c.flow).type(),
              c.kind == Kind::Fifo        ? fs::file_type::fifo
              : c.kind == Kind::Directory ? fs::file_type::directory
                                          : fs::file_type::symlink)
        << c.name;
    EXPECT_EQ(leftovers(), Names{}) << c.name;
  }
}

// A flow file that another program holds under a write lease, as a file
// server does for a client that caches it, is not waited for: a blocking
// open would wait until the lease is broken, 45 seconds by default. (A FIFO
// cannot show this: opened for reading and writing, it never blocks.)
TEST_F(PelgrinFaultsTest, AFlowFileUnderALeaseIsNotWaitedFor) {
  write_file("out/n.DLO", "#out/old.MO0\r\n");
  write_file("in/p.OUT", "packet");
  const std::string line = "p in/p out/n out/n.MO0 #";
  write_file("hobrun.bat", line + "\r\n");
  // The test is the lease holder. Its notice that the lease is to be
  // broken, SIGIO, would end the test: it is ignored meanwhile.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGIO, &ignore, &before), 0);
  int held = ::open("out/n.DLO", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  if (::fcntl(held, F_SETLEASE, F_WRLCK) != 0) {
    std::string reason = std::strerror(errno);
    ::close(held);
    ::sigaction(SIGIO, &before, nullptr);
    GTEST_SKIP() << "no write lease on this file system: " << reason;
  }
  RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
  ::fcntl(held, F_SETLEASE, F_UNLCK);
  ::close(held);
  ::sigaction(SIGIO, &before, nullptr);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file("log"),
            "pelgrin: Can't open flow file out/n.DLO: Resource temporarily "
            "unavailable\r\n");
  EXPECT_EQ(read_file("E"), line + " \r\n");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/old.MO0\r\n");
  EXPECT_EQ(read_file("in/p.OUT"), "packet");
  EXPECT_FALSE(exists("out/n.MO0"));
  EXPECT_EQ(leftovers(), Names{});
}

TEST_F(PelgrinFaultsTest, ALinkedFlowFileListsTheBundleInItsTarget) {
  struct Case {
    const char* name;
    const char* target_before;  // nullptr: the link dangles
    std::string target_after;
  } cases[] = {
      {"link to a flow file", "#out/old.MO0\r\n",
       "#out/old.MO0\r\n#out/n.MO0\r\n"},
      {"dangling link", nullptr, "#out/n.MO0\r\n"},
  };
  for (const Case& c : cases) {
    start_row();
    fs::remove_all("lists");
    fs::create_directory("lists");
    if (c.target_before) write_file("lists/n.DLO", c.target_before);
    fs::create_symlink("../lists/n.DLO", "out/n.DLO");
    write_file("in/p.OUT", "packet");
    write_file("hobrun.bat", "p in/p out/n out/n.MO0 #\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), "") << c.name;
    EXPECT_TRUE(fs::is_symlink("out/n.DLO")) << c.name;
    EXPECT_EQ(read_file("lists/n.DLO"), c.target_after) << c.name;
    EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n") << c.name;
    EXPECT_FALSE(exists("in/p.OUT")) << c.name;
    EXPECT_EQ(leftovers(), Names{}) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Request words that a program would read as options.

TEST_F(PelgrinFaultsTest, RequestWordsThatLookLikeOptionsStartNothing) {
  struct Case {
    std::string line;
    std::vector<std::string> files;  // present before the run
    std::string log;                 // "" for none
    const char* error_file;          // where the line goes; nullptr: nowhere
  } cases[] = {
      {"pelgrin in/a out/n --version # ZIP",
       {"in/a.OUT"},
       "Bad request word --version",
       "E"},
      {"pelgrin in/a out/n @list # REC",
       {"in/a.OUT"},
       "Bad request word @list",
       "E"},
      {"pelgrin -x out/n out/n.MO0 # REC",
       {"-x.OUT"},
       "Bad request word -x",
       "E"},
      {"pelgrin @x out/n out/n.mo0 d REC",
       {"@x.out"},
       "Bad request word @x",
       "e"},
      // A move-only request: the packet keeps the bundle word's extension.
      {"pelgrin in/a out/n -n.OUT d",
       {"in/a.OUT"},
       "Bad request word -n.OUT",
       "e"},
      {"pelgrin in/local -t TIC # LOC",
       {"in/local.TIC"},
       "Bad request word -t",
       "E"},
      {"pelgrin in/local @t TIC # loc",
       {"in/local.TIC"},
       "Bad request word @t",
       "E"},
      {"pelgrin -l out/t TIC # LOC", {"-l.TIC"}, "Bad request word -l", "E"},
      // The packet test and the flavour test come first.
      {"pelgrin -y out/n out/n.MO0 # REC",
       {},
       "-y.OUT - Not found file to be sent",
       "E"},
      {"pelgrin -x out/n --version D", {"-x.OUT"}, "", nullptr},
      {"pelgrin -x out/n --version D ZIP", {"-x.OUT"}, "", nullptr},
  };
  for (const Case& c : cases) {
    start_row();
    for (const std::string& file : c.files) write_file(file, "content");
    write_file("hobrun.bat", c.line + "\r\n");
    RunResult result = pelgrin_bounded(
        {"@hobrun.bat", "-nlog", "-m", "fakeprog --log=started --move"});
    EXPECT_EQ(result.exit_code, 0) << c.line;
    // Nothing on standard output: no busy flag was tried, no program spoke.
    EXPECT_EQ(result.out, "") << c.line;
    EXPECT_EQ(read_file("log"),
              c.log.empty() ? "" : "pelgrin: " + c.log + "\r\n")
        << c.line;
    for (const char* side : {"S", "s", "E", "e"})
      EXPECT_EQ(read_file(side),
                c.error_file && side == std::string(c.error_file)
                    ? c.line + " \r\n"
                    : "")
          << c.line << " " << side;
    EXPECT_FALSE(exists("started")) << c.line;
    for (const std::string& file : c.files)
      EXPECT_EQ(read_file(file), "content") << c.line << " " << file;
    EXPECT_TRUE(fs::is_empty("out")) << c.line;
    EXPECT_EQ(leftovers(), Names{}) << c.line;
    for (const std::string& file : c.files) fs::remove(file);
  }
}

// ---------------------------------------------------------------------------
// A file system that cannot rename without replacing.

// Such a file system answers renameat2(RENAME_NOREPLACE) with EINVAL; the
// packer then gives a file its new name by a hard link, and the old name
// must go: else the packet stays to be packed again, the flag's temporary
// file piles up and the taken batch file is done again. The shim answers
// so for the flags, the packet and the batch file.
TEST_F(PelgrinFaultsTest, WithoutRenameNoReplaceTheOldNameGoes) {
  write_file("out/x.BSY", "");  // out/x is busy: S becomes the batch file
  write_file("in/p.OUT", "packet");
  write_file("in/x.OUT", "x");
  write_file("hobrun.bat",
             "p in/p out/n out/n.MO0 #\r\n"
             "p in/x out/x out/x.MO0 #\r\n");
  std::string rules;
  for (const char* path : {"out/n.BSY", "out/n.bsy", "in/p.OUT", "hobrun.bat"})
    rules += std::string("renameat2:EINVAL:") + path + ";";
  RunResult result = pelgrin_bounded({"@hobrun.bat", "-r", "-nlog"},
                                     testing_support::fault_shim_env(rules));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file("log"), "");
  EXPECT_EQ(zip_names("out/n.MO0"), "p.PKT\n");
  EXPECT_EQ(read_file("out/n.DLO"), "#out/n.MO0\r\n");
  EXPECT_EQ(read_file("hobrun.bat"), "p in/x out/x out/x.MO0 # \r\n");
  EXPECT_FALSE(exists("in/p.OUT"));
  EXPECT_FALSE(exists("S"));
  EXPECT_EQ(leftovers(), Names{"out/x.BSY"});
}

// ---------------------------------------------------------------------------
// Moves, which must never replace a file that holds something.

TEST_F(PelgrinFaultsTest, AMoveNeverReplacesAFileWithContent) {
  enum class Before { Nothing, Empty, Content, OneByte };
  struct Case {
    std::string line;
    const char* source;      // the file to move
    const char* directory;   // a directory made before the run, or nullptr
    const char* final_name;  // where the move puts the file
    Before before;           // what stands at the final name before
    const char* side_file;   // where the refused request goes
    const char* flow;        // the flow file that lists the target, or nullptr
  } cases[] = {
      {"p in/a out/n out/n.OUT d", "in/a.OUT", nullptr, "out/n.OUT",
       Before::Nothing, "s", "out/n.dlo"},
      {"p in/a out/n out/n.OUT d", "in/a.OUT", nullptr, "out/n.OUT",
       Before::Empty, "s", "out/n.dlo"},
      {"p in/a out/n out/n.OUT d", "in/a.OUT", nullptr, "out/n.OUT",
       Before::Content, "s", "out/n.dlo"},
      {"p in/a out/n out/n.OUT d", "in/a.OUT", nullptr, "out/n.OUT",
       Before::OneByte, "s", "out/n.dlo"},
      {"p in/a out/n out/n.out #", "in/a.out", nullptr, "out/n.out",
       Before::Content, "S", "out/n.DLO"},
      {"p in/a out/n out/box.OUT d", "in/a.OUT", "out/box.OUT",
       "out/box.OUT/a.OUT", Before::Nothing, "s", "out/n.dlo"},
      {"p in/a out/n out/box.OUT d", "in/a.OUT", "out/box.OUT",
       "out/box.OUT/a.OUT", Before::Empty, "s", "out/n.dlo"},
      {"p in/a out/n out/box.OUT d", "in/a.OUT", "out/box.OUT",
       "out/box.OUT/a.OUT", Before::Content, "s", "out/n.dlo"},
      {"p in/local out/t.tic TIC # LOC", "in/local.TIC", nullptr, "out/t.tic",
       Before::Nothing, "E", nullptr},
      {"p in/local out/t.tic TIC # LOC", "in/local.TIC", nullptr, "out/t.tic",
       Before::Empty, "E", nullptr},
      {"p in/local out/t.tic TIC # LOC", "in/local.TIC", nullptr, "out/t.tic",
       Before::Content, "E", nullptr},
      {"p in/local out/dir TIC # LOC", "in/local.TIC", "out/dir",
       "out/dir/local.TIC", Before::Nothing, "E", nullptr},
      {"p in/local out/dir TIC # LOC", "in/local.TIC", "out/dir",
       "out/dir/local.TIC", Before::Content, "E", nullptr},
  };
  const char* const kBefore[] = {"nothing", "an empty file",
                                 "a file with content", "a file of one byte"};
  // What stands at the final name before, for each but Nothing.
  const char* const kEarlier[] = {"", "", "earlier", "e"};
  for (const Case& c : cases) {
    const int before = static_cast<int>(c.before);
    std::string row = c.line + ", before: " + kBefore[before];
    start_row();
    write_file(c.source, "the file");
    if (c.directory) fs::create_directory(c.directory);
    if (c.before != Before::Nothing) write_file(c.final_name, kEarlier[before]);
    write_file("hobrun.bat", c.line + "\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});  // mv -f
    EXPECT_EQ(result.exit_code, 0) << row;
    if (c.before == Before::Content || c.before == Before::OneByte) {
      EXPECT_EQ(read_file("log"),
                std::string("pelgrin: File exists: ") + c.final_name + "\r\n")
          << row;
      EXPECT_EQ(read_file(c.side_file), c.line + " \r\n") << row;
      EXPECT_EQ(read_file(c.final_name), kEarlier[before]) << row;
      EXPECT_EQ(read_file(c.source), "the file") << row;
      if (c.flow) {
        EXPECT_FALSE(exists(c.flow)) << row;
      }
    } else {
      EXPECT_EQ(read_file("log"), "") << row;
      EXPECT_FALSE(exists(c.side_file)) << row;
      EXPECT_EQ(read_file(c.final_name), "the file") << row;
      EXPECT_FALSE(exists(c.source)) << row;
      if (c.flow) {
        // The flow file lists the bundle word: the target of the move.
        std::string target = c.line.substr(c.line.find(" out/n ") + 7);
        target = target.substr(0, target.find(' '));
        EXPECT_EQ(read_file(c.flow), "#" + target + "\r\n") << row;
      }
    }
    EXPECT_EQ(leftovers(), Names{}) << row;
  }
}

// Two packets of the same name, sent unpacked to one place: the second
// waits in the LeftFile, and the first is not overwritten.
TEST_F(PelgrinFaultsTest, TwoPacketsOfOneNameAreMovedOneAtATime) {
  struct Case {
    const char* target;      // the bundle word: a file or a directory
    const char* final_name;  // where the first packet ends
  } cases[] = {
      {"out/n.OUT", "out/n.OUT"},
      {"out/box.OUT", "out/box.OUT/a.OUT"},
  };
  for (const Case& c : cases) {
    start_row();
    fs::remove_all("in2");
    fs::create_directory("in2");
    if (std::string(c.target) != c.final_name) fs::create_directory(c.target);
    write_file("in/a.OUT", "first packet");
    write_file("in2/a.OUT", "second packet");
    const std::string second = std::string("p in2/a out/n ") + c.target + " d";
    write_file("hobrun.bat", std::string("p in/a out/n ") + c.target +
                                 " d\r\n" + second + "\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << c.target;
    EXPECT_EQ(read_file("log"),
              std::string("pelgrin: File exists: ") + c.final_name + "\r\n")
        << c.target;
    EXPECT_EQ(read_file(c.final_name), "first packet") << c.target;
    EXPECT_FALSE(exists("in/a.OUT")) << c.target;
    EXPECT_EQ(read_file("in2/a.OUT"), "second packet") << c.target;
    EXPECT_EQ(read_file("s"), second + " \r\n") << c.target;
    EXPECT_EQ(read_file("out/n.dlo"), std::string("#") + c.target + "\r\n")
        << c.target;
    EXPECT_EQ(leftovers(), Names{}) << c.target;
  }
}

// ---------------------------------------------------------------------------
// Flow files as mailers and editors leave them.

TEST_F(PelgrinFaultsTest, CtrlZInAFlowFileListsABundleOnce) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"#out/old.SA0\r\n" + kCtrlZ + "\r\n",
       "#out/old.SA0\r\n" + kCtrlZ + "\r\n#out/n.SA0\r\n"},
      {"#out/old.SA0\r\n" + kCtrlZ, "#out/old.SA0\r\n#out/n.SA0\r\n"},
      {"#out/old.SA0" + kCtrlZ, "#out/old.SA0\r\n#out/n.SA0\r\n"},
      {kCtrlZ + "#out/n.SA0\r\n", kCtrlZ + "#out/n.SA0\r\n"},
      {"#out/n.S" + kCtrlZ + "A0\r\n", "#out/n.S" + kCtrlZ + "A0\r\n"},
      {"#out/n.SA0" + kCtrlZ, "#out/n.SA0"},
  };
  for (const Case& c : cases) {
    std::string row = testing::PrintToString(c.before);
    start_row();
    write_file("out/n.DLO", c.before);
    std::string batch;
    for (const char* packet : {"a", "b", "c"}) {
      write_file(std::string("in/") + packet + ".OUT", packet);
      batch += std::string("p in/") + packet + " out/n out/n.SA0 #\r\n";
    }
    write_file("hobrun.bat", batch);
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"), "") << row;
    EXPECT_EQ(read_file("out/n.DLO"), c.after) << row;
    EXPECT_EQ(zip_names("out/n.SA0"), "a.PKT\nb.PKT\nc.PKT\n") << row;
    EXPECT_TRUE(fs::is_empty("in")) << row;
    EXPECT_EQ(leftovers(), Names{}) << row;
  }
}

// A mailer marks a line it has sent with "~" and truncates the bundle; a
// new bundle of that name must be listed again, or it would never be sent.
TEST_F(PelgrinFaultsTest, ALineMarkedSentListsNothing) {
  enum class Bundle { Absent, Truncated };
  struct Case {
    const char* flow_before;
    Bundle bundle;
    const char* flavour;
    const char* made;  // the bundle made
    std::string flow_after;
  } cases[] = {
      {"~out/n.mo0\r\n", Bundle::Absent, "d", "out/n.mo0",
       "~out/n.mo0\r\n#out/n.mo0\r\n"},
      {"~out/n.mo0\r\n", Bundle::Absent, "g", "out/n.mo0",
       "~out/n.mo0\r\n^out/n.mo0\r\n"},
      {"~out/n.mo0\r\n", Bundle::Truncated, "g", "out/n.mo0",
       "~out/n.mo0\r\n^out/n.mo0\r\n"},
      // A truncated "#" bundle steps the name past it.
      {"~out/n.mo0\r\n", Bundle::Truncated, "d", "out/n.mo1",
       "~out/n.mo0\r\n#out/n.mo1\r\n"},
      // Unmarked, the line does list the bundle.
      {"#out/n.mo0\r\n", Bundle::Absent, "d", "out/n.mo0", "#out/n.mo0\r\n"},
  };
  for (const Case& c : cases) {
    std::string row = std::string(c.flow_before, 10) +
                      (c.bundle == Bundle::Absent ? ", bundle absent, "
                                                  : ", bundle truncated, ") +
                      c.flavour;
    start_row();
    write_file("out/n.dlo", c.flow_before);
    if (c.bundle == Bundle::Truncated) write_file("out/n.mo0", "");
    write_file("in/p.out", "p");
    write_file("hobrun.bat",
               std::string("p in/p out/n out/n.mo0 ") + c.flavour + "\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"), "") << row;
    EXPECT_EQ(read_file("out/n.dlo"), c.flow_after) << row;
    EXPECT_EQ(zip_names(c.made), "p.pkt\n") << row;
    EXPECT_FALSE(exists("in/p.out")) << row;
    EXPECT_EQ(leftovers(), Names{}) << row;
  }
}

// ---------------------------------------------------------------------------
// Busy flags.

TEST_F(PelgrinFaultsTest, ABusyFlagThatCannotBeMadeIsLogged) {
  struct Case {
    const char* destination;
    const char* reason;
  } cases[] = {
      {"nodir/n", "No such file or directory"},
      {"afile/n", "Not a directory"},
  };
  for (const Case& c : cases) {
    start_row();
    write_file("afile", "a file, not a directory");
    write_file("in/p.OUT", "p");
    std::string line = std::string("p in/p ") + c.destination + " out/n.MO0 #";
    write_file("hobrun.bat", line + "\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << c.destination;
    EXPECT_EQ(read_file("log"),
              std::string("pelgrin: Can't create busy flag ") + c.destination +
                  ".BSY: " + c.reason + "\r\n")
        << c.destination;
    EXPECT_EQ(read_file("S"), line + " \r\n") << c.destination;
    EXPECT_EQ(read_file("in/p.OUT"), "p") << c.destination;
    EXPECT_FALSE(exists("nodir")) << c.destination;
    EXPECT_TRUE(fs::is_empty("out")) << c.destination;
    EXPECT_EQ(leftovers(), Names{}) << c.destination;
  }
}

// Runs pelgrin with `args` as the user "nobody", in a forked child that
// drops root's rights, since root may write anywhere. The child starts a
// copy of the program in the test directory: the build tree may lie where
// nobody cannot reach it, as a clone in a home directory of mode 700 does.
// Standard output and error go to the file "stdout". Returns the exit code,
// or kCannotRun when the rights could not be dropped or nobody cannot start
// the copy either; "stdout" then says why.
constexpr int kCannotRun = 125;
int pelgrin_as_nobody(const std::vector<std::string>& args) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    write_file("stdout", "there is no user nobody\n");
    return kCannotRun;
  }
  uid_t uid = nobody->pw_uid;
  gid_t gid = nobody->pw_gid;
  const char program[] = "./pelgrin";
  fs::copy_file(PELGRIN_PATH, program);
  const std::string here = fs::current_path().string();
  std::vector<std::string> argv = {"pelgrin"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  int out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return kCannotRun;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(kCannotRun);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
        ::setuid(uid) != 0) {
      ::dprintf(2, "cannot drop root's rights: %s\n", std::strerror(errno));
      ::_exit(kCannotRun);
    }
    ::execv(program, pointers.data());
    // The user nobody cannot reach the test directory either.
    ::dprintf(2, "cannot start %s in %s: %s\n", program, here.c_str(),
              std::strerror(errno));
    ::_exit(kCannotRun);
  }
  ::close(out);
  if (pid < 0) return kCannotRun;
  auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "pelgrin hung: " << joined(args);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PelgrinFaultsTest, AReadOnlyOutboundIsLogged) {
  write_file("in/p.OUT", "p");
  const std::string line = "p in/p out/n out/n.MO0 #";
  write_file("hobrun.bat", line + "\r\n");
  fs::permissions("out", fs::perms::owner_all, fs::perm_options::remove);
  fs::permissions("out", fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::add);
  std::vector<std::string> args = {"@hobrun.bat", "-nlog"};
  int exit_code;
  if (::geteuid() == 0) {
    // The unprivileged run writes its log and LeftFile here.
    fs::permissions(".", fs::perms::all, fs::perm_options::add);
    exit_code = pelgrin_as_nobody(args);
    if (exit_code == kCannotRun)
      GTEST_SKIP() << "cannot run as the user nobody: " << read_file("stdout");
  } else {
    exit_code = pelgrin_bounded(args).exit_code;
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(read_file("log"),
            "pelgrin: Can't create busy flag out/n.BSY: Permission denied\r\n");
  EXPECT_EQ(read_file("S"), line + " \r\n");
  EXPECT_EQ(read_file("in/p.OUT"), "p");
  EXPECT_TRUE(fs::is_empty("out"));
  EXPECT_EQ(leftovers(), Names{});
}

// A flag that another program holds, of whatever kind, means waiting: the
// request goes to the LeftFile without a word, and the flag stays.
TEST_F(PelgrinFaultsTest, AHeldBusyFlagStaysSilent) {
  enum class Kind { File, Link, DanglingLink, Directory };
  const char* const kKinds[] = {"file", "symlink", "dangling symlink",
                                "directory"};
  struct Case {
    const char* held;
    Kind kind;
  } cases[] = {
      {"out/n.BSY", Kind::File},         {"out/n.BSY", Kind::Link},
      {"out/n.BSY", Kind::DanglingLink}, {"out/n.BSY", Kind::Directory},
      {"out/n.bsy", Kind::File},         {"out/n.bsy", Kind::Link},
      {"out/n.bsy", Kind::DanglingLink}, {"out/n.bsy", Kind::Directory},
  };
  for (const Case& c : cases) {
    std::string row =
        std::string(c.held) + " as a " + kKinds[static_cast<int>(c.kind)];
    start_row();
    write_file("other", "");
    write_file("in/p.OUT", "p");
    if (c.kind == Kind::File) write_file(c.held, "");
    if (c.kind == Kind::Link) fs::create_symlink("../other", c.held);
    if (c.kind == Kind::DanglingLink) fs::create_symlink("../nothing", c.held);
    if (c.kind == Kind::Directory) fs::create_directory(c.held);
    const std::string line = "p in/p out/n out/n.MO0 #";
    write_file("hobrun.bat", line + "\r\n");
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << row;
    EXPECT_EQ(read_file("log"), "") << row;
    EXPECT_EQ(read_file("S"), line + " \r\n") << row;
    EXPECT_EQ(read_file("in/p.OUT"), "p") << row;
    EXPECT_TRUE(exists(c.held)) << row;
    EXPECT_EQ(leftovers(), Names{c.held}) << row;
    // Only the held flag is left in the outbound.
    EXPECT_EQ(
        std::distance(fs::directory_iterator("out"), fs::directory_iterator()),
        1)
        << row;
  }
}

// ---------------------------------------------------------------------------
// The end of a -r run, while the tosser goes on writing batch lines.

TEST_F(PelgrinFaultsTest, TheEndOfRunKeepsEveryLineTheTosserAdds) {
  const std::string a = "p in/a out/a out/a.MO0 # CRUDE";
  const std::string b = "p in/b out/b out/b.MO0 # CRUDE";
  const std::string x = "p in/x out/x out/x.MO0 # CRUDE";    // out/x is busy
  const std::string y = "p in/y out/y out/y.mo0 d CRUDE";    // out/y is busy
  const std::string toss = "p in/a out/a out/a.MO0 # TOSS";  // appends late.txt
  // late.txt, which TOSS appends; its archiver appends probe.txt.
  const std::string late = "p in/c out/c out/c.MO0 # PROBE\r\n";
  const std::string probe = "p in/d out/d out/d.MO0 # CRUDE\r\n";
  const std::string fresh = "p in/e out/e out/e.MO0 # CRUDE\r\n";
  // Data behind a Ctrl-Z: lines a tosser appended behind one, and more.
  const std::string tail = b + "\r\nnot a line" + kCtrlZ + " more data";
  // A move command that begins a new batch file first, as a tosser may.
  const std::string make_batch =
      "fakeprog --append-from=fresh.txt:hobrun.bat --move";
  struct Case {
    const char* name;
    std::string batch;
    bool rename_left;  // -r
    std::string move_command;
    std::string batch_after;
    std::string packed;  // the packets packed, each once
  } cases[] = {
      {"data behind a Ctrl-Z goes on unchanged", a + "\r\n" + kCtrlZ + tail,
       true, "mv -f", tail, "a"},
      {"data behind a Ctrl-Z, without -r", a + "\r\n" + kCtrlZ + tail, false,
       "mv -f", a + "\r\n" + kCtrlZ + tail, "a"},
      {"data behind a Ctrl-Z after the lines left", x + "\r\n" + kCtrlZ + tail,
       true, "mv -f", x + " \r\n" + tail, ""},
      {"data behind a Ctrl-Z after both cases' lines left",
       y + "\r\n" + x + "\r\n" + kCtrlZ + tail, true, "mv -f",
       x + " \r\n" + y + " \r\n" + tail, ""},
      // The last request's archiver appends a line; the loop reads it, and
      // the line that one appends in turn.
      {"a line appended during the last request", toss + "\r\n", true, "mv -f",
       kGone, "acd"},
      // Without a line end the loop has read to the end of the file before
      // the archiver appends: the end of run reads the late line, after it
      // has taken the batch file away, so the line that one appends begins a
      // new batch file.
      {"a line appended after the loop's last read", toss, true, "mv -f", probe,
       "ac"},
      {"a new batch file takes the LeftFile's lines", x + "\r\n" + toss, true,
       "mv -f", probe + x + " \r\n", "ac"},
      // Appended to, the LeftFile needs no move: one that fails is not
      // started.
      {"a new batch file takes the LeftFile's lines without the move command",
       x + "\r\n" + toss, true, "fakeprog --exit=1", probe + x + " \r\n", "ac"},
      {"a new batch file made while the LeftFile is moved", x + "\r\n", true,
       make_batch, fresh + x + " \r\n", ""},
      {"a new batch file made while the LeftFile is moved, Ctrl-Z data",
       x + "\r\n" + kCtrlZ + tail, true, make_batch, fresh + x + " \r\n" + tail,
       ""},
  };
  for (const Case& c : cases) {
    start_row();
    write_file("out/x.BSY", "");
    write_file("out/y.bsy", "");
    for (const char* packet : {"a", "b", "c", "d", "e", "x"})
      write_file(std::string("in/") + packet + ".OUT",
                 std::string("packet ") + packet);
    write_file("in/y.out", "packet y");
    write_file("late.txt", late);
    write_file("probe.txt", probe);
    write_file("fresh.txt", fresh);
    write_file("hobrun.bat", c.batch);
    std::vector<std::string> args = {"@hobrun.bat", "-nlog", "-m",
                                     c.move_command};
    if (c.rename_left) args.push_back("-r");
    RunResult result = pelgrin_bounded(args);
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), "") << c.name;
    EXPECT_EQ(text_of("hobrun.bat"), c.batch_after) << c.name;
    if (c.rename_left) {
      for (const char* side : {"S", "s"}) EXPECT_FALSE(exists(side)) << c.name;
    }
    EXPECT_FALSE(exists("E")) << c.name;
    for (const char* packet : {"a", "b", "c", "d", "e"}) {
      std::string bundle = std::string("out/") + packet + ".MO0";
      bool is_packed = c.packed.find(packet) != std::string::npos;
      // A crude bundle is its packets one after the other: once is once.
      EXPECT_EQ(read_file(bundle),
                is_packed ? std::string("packet ") + packet : "")
          << c.name << " " << bundle;
      EXPECT_EQ(exists(std::string("in/") + packet + ".OUT"), !is_packed)
          << c.name << " " << packet;
    }
    EXPECT_EQ(leftovers(), (Names{"out/x.BSY", "out/y.bsy"})) << c.name;
  }
}

// The LeftFile waits beside the batch file under a private name between the
// move and the rename; a run that stopped there left its lines, and the
// next run takes them back: they are done after the batch file's own.
TEST_F(PelgrinFaultsTest, TheNextRunTakesAStoppedRunsLeftFileBack) {
  struct Case {
    const char* name;
    std::string batch;
    std::string batch_after;
  } cases[] = {
      {"with lines left", "p in/x out/x out/x.MO0 #\r\n",
       "p in/x out/x out/x.MO0 # \r\np in/y out/y out/y.MO0 # \r\n"},
      {"with nothing left", "", "p in/y out/y out/y.MO0 # \r\n"},
  };
  for (const Case& c : cases) {
    start_row();
    write_file("out/x.BSY", "");
    write_file("out/y.BSY", "");
    write_file("in/x.OUT", "x");
    write_file("in/y.OUT", "y");
    write_file("hobrun.bat.left", "p in/y out/y out/y.MO0 # \r\n");
    write_file("hobrun.bat", c.batch);
    RunResult result = pelgrin_bounded({"@hobrun.bat", "-r", "-nlog"});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(read_file("log"), "") << c.name;
    EXPECT_EQ(read_file("hobrun.bat"), c.batch_after) << c.name;
    EXPECT_FALSE(exists("S")) << c.name;
    EXPECT_EQ(leftovers(), (Names{"out/x.BSY", "out/y.BSY"})) << c.name;
  }
}

}  // namespace
