/*
 * Tests for the undo of an unfinished packing request. `undo_leftover` reads the record left at
 * `<base>.undo` and puts the bundle and packet back, reporting None, Undone or Failed. `PackUndo`
 * writes that record and, when the bundle already exists, a snapshot of it. Unless `commit` is
 * called, it undoes the request when it goes out of scope. Each test builds files under in and
 * out, runs one of the two, then compares the files and the lines written to the log file "log".
 */
#include "packer/pack_undo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using testing_support::exists;
using testing_support::read_file;
using testing_support::write_file;

// A record has four lines: the bundle, the packet's .OUT and .PKT names, and whether the bundle
// existed before. `prepare` writes the first form when out/n.MO0 existed and the second when it
// did not. Flow file lines such as "8 # out/n.DLO" may follow.
const char kRecordExisting[] = "out/n.MO0\nin/p.OUT\nin/p.PKT\nexisting\n";
const char kRecordNew[] = "out/n.MO0\nin/p.OUT\nin/p.PKT\nnew\n";

class PackUndoTest : public testing_support::TempDirTest {
 protected:
  // The base setup runs first. The two directories are then made for every row to write into. The
  // program name becomes the "pelgrin: " prefix of every expected log line.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories("in");
    fs::create_directories("out");
    log_.program_name = "pelgrin";
  }
  // The log lines written so far.
  std::string log_lines() {
    // The log is closed around the read and reopened for appending, so the read sees every line so
    // far and later lines go after them.
    log_.file.close();
    std::string lines = read_file("log");
    log_.file.open_append("log");
    return lines;
  }
  // Only the listed paths are checked, and files not named pass unseen. "-" means the path must
  // not exist; any other value must match byte for byte.
  void expect_files(const Files& files, const std::string& name) {
    for (const auto& [path, bytes] : files) {
      if (bytes == "-")
        EXPECT_FALSE(exists(path)) << name << ": " << path;
      else
        EXPECT_EQ(read_file(path), bytes) << name << ": " << path;
    }
  }
  packer::Log log_;
};

// Each state a stopped run can leave for the next run that holds the flag.
// A file absent is given as "-".
TEST_F(PackUndoTest, EachLeftoverIsUndoneWithoutLoss) {
  // Every log line the code writes ends in CR LF.
  const char kUndid[] =
      "pelgrin: Undid an unfinished request for out/n.MO0\r\n";
  // For each row, `before` is written, `undo_leftover` runs on out/n, and `after` and `log` are
  // the expected files and log text.
  const struct {
    const char* name;
    Files before;
    packer::Leftover result;
    Files after;
    std::string log;
  } rows[] = {
      {"no record",
       {{"out/n.MO0", "bundle"}, {"in/p.PKT", "packet"}},
       packer::Leftover::None,
       {{"out/n.MO0", "bundle"}, {"in/p.PKT", "packet"}},
       ""},
      {"a record cut short: the archiver never ran",
       {{"out/n.undo", "out/n.MO0\nin/p.OUT\nin/p.PKT\nexi"},
        {"out/n.snapshot", "old"},
        {"out/n.MO0", "old"},
        {"in/p.OUT", "packet"}},
       packer::Leftover::None,
       {{"out/n.undo", "-"},
        {"out/n.snapshot", "-"},
        {"out/n.MO0", "old"},
        {"in/p.OUT", "packet"}},
       ""},
      {"an existing bundle, half-written: the snapshot goes back",
       {{"out/n.undo", kRecordExisting},
        {"out/n.snapshot", "old"},
        {"out/n.MO0", "old+half"},
        {"in/p.PKT", "packet"}},
       packer::Leftover::Undone,
       {{"out/n.undo", "-"},
        {"out/n.snapshot", "-"},
        {"out/n.MO0", "old"},
        {"in/p.PKT", "-"},
        {"in/p.OUT", "packet"}},
       kUndid},
      {"an existing bundle whose snapshot was forgotten: it stays",
       {{"out/n.undo", kRecordExisting},
        {"out/n.MO0", "old+packet"},
        {"in/p.PKT", "packet"}},
       packer::Leftover::Undone,
       {{"out/n.undo", "-"},
        {"out/n.MO0", "old+packet"},
        {"in/p.OUT", "packet"}},
       kUndid},
      {"a new bundle, half-written: it goes",
       {{"out/n.undo", kRecordNew},
        {"out/n.MO0", "half"},
        {"in/p.PKT", "packet"}},
       packer::Leftover::Undone,
       {{"out/n.undo", "-"}, {"out/n.MO0", "-"}, {"in/p.OUT", "packet"}},
       kUndid},
      {"a new bundle not yet made",
       {{"out/n.undo", kRecordNew}, {"in/p.PKT", "packet"}},
       packer::Leftover::Undone,
       {{"out/n.undo", "-"}, {"out/n.MO0", "-"}, {"in/p.OUT", "packet"}},
       kUndid},
      {"a flow file appended to: its lines since the record go, zero bytes "
       "a power cut left too",
       {{"out/n.undo", std::string(kRecordExisting) + "8 # out/n.DLO\n"},
        {"out/n.snapshot", "old"},
        {"out/n.MO0", "old+half"},
        {"out/n.DLO", std::string("#out/a\r\n") + std::string(11, '\0')},
        {"in/p.PKT", "packet"}},
       packer::Leftover::Undone,
       {{"out/n.MO0", "old"},
        {"out/n.DLO", "#out/a\r\n"},
        {"in/p.OUT", "packet"}},
       kUndid},
      {"a flow file, the snapshot forgotten: the line listing it stays",
       {{"out/n.undo", std::string(kRecordExisting) + "0 # out/n.DLO\n"},
        {"out/n.MO0", "old+packet"},
        {"out/n.DLO", "#out/n.MO0\r\n"},
        {"in/p.PKT", "packet"}},
       packer::Leftover::Undone,
       {{"out/n.MO0", "old+packet"},
        {"out/n.DLO", "#out/n.MO0\r\n"},
        {"in/p.OUT", "packet"}},
       kUndid},
      {"the packet is in the bundle alone: the bundle is kept",
       {{"out/n.undo", kRecordExisting},
        {"out/n.snapshot", "old"},
        {"out/n.MO0", "old+packet"}},
       packer::Leftover::Undone,
       {{"out/n.undo", "-"},
        {"out/n.snapshot", "-"},
        {"out/n.MO0", "old+packet"},
        {"in/p.OUT", "-"}},
       std::string("pelgrin: Kept out/n.MO0: the archiver took in/p.PKT "
                   "into it\r\n") +
           kUndid},
  };
  // Each row starts from empty in and out, so nothing from the row before counts. The log file
  // lies outside both, so it is reopened for writing at each row.
  for (const auto& row : rows) {
    for (const char* dir : {"in", "out"}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    for (const auto& [path, bytes] : row.before) write_file(path, bytes);
    log_.file.open_write("log");
    EXPECT_EQ(packer::undo_leftover(log_, "out/n"), row.result) << row.name;
    // `log_lines` leaves the file open for appending, so it is closed before the next row opens it
    // again.
    EXPECT_EQ(log_lines(), row.log) << row.name;
    log_.file.close();
    // In the flow file row, the record gives 8 and "#out/a\r\n" is 8 bytes. Only those bytes
    // remain, and the 11 zero bytes after them go.
    expect_files(row.after, row.name);
  }
}

// A bundle that cannot be put back keeps the record and the snapshot, so
// the next run tries again and nothing is lost.
TEST_F(PackUndoTest, AnUndoThatFailsKeepsRecordAndSnapshot) {
  // A directory with a file in it stands where the bundle is, so the snapshot cannot be copied
  // back over it.
  write_file("out/n.undo", kRecordExisting);
  write_file("out/n.snapshot", "old");
  fs::create_directories("out/n.MO0");
  write_file("out/n.MO0/x", "in the way");
  write_file("in/p.PKT", "packet");
  log_.file.open_write("log");
  EXPECT_EQ(packer::undo_leftover(log_, "out/n"), packer::Leftover::Failed);
  // `rfind` at position 0 checks only that the log starts with this text; the system's reason
  // after it is not compared.
  EXPECT_EQ(log_lines().rfind("pelgrin: Can't restore out/n.MO0 from "
                              "out/n.snapshot: ",
                              0),
            0u);
  EXPECT_EQ(read_file("out/n.undo"), kRecordExisting);
  EXPECT_EQ(read_file("out/n.snapshot"), "old");
  // The packet stays as .PKT, so it is not turned back before the bundle is restored.
  EXPECT_EQ(read_file("in/p.PKT"), "packet");
}

// The owner: prepared before the archiver, the snapshot whole before the
// record names it; committed, nothing of it stays; not committed, the
// bundle and the packet are put back when it goes out of scope.
TEST_F(PackUndoTest, TheOwnerCommitsOrUndoes) {
  // `bundle_existed` decides whether a snapshot is made; `commit` decides whether the scope's end
  // keeps the packing or undoes it.
  const struct {
    const char* name;
    bool bundle_existed;
    bool commit;
    Files after;
  } rows[] = {
      {"existing bundle, committed",
       true,
       true,
       {{"out/n.MO0", "old+packet"},
        {"out/n.undo", "-"},
        {"out/n.snapshot", "-"},
        {"in/p.PKT", "packet"}}},
      {"existing bundle, not committed",
       true,
       false,
       {{"out/n.MO0", "old"},
        {"out/n.undo", "-"},
        {"out/n.snapshot", "-"},
        {"in/p.OUT", "packet"}}},
      {"new bundle, committed",
       false,
       true,
       {{"out/n.MO0", "old+packet"}, {"out/n.undo", "-"}}},
      {"new bundle, not committed",
       false,
       false,
       {{"out/n.MO0", "-"}, {"out/n.undo", "-"}, {"in/p.OUT", "packet"}}},
  };
  for (const auto& row : rows) {
    for (const char* dir : {"in", "out"}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    if (row.bundle_existed) write_file("out/n.MO0", "old");
    // Stray files of a run that stopped before its record was whole.
    write_file("out/n.snapshot", "stray");
    // The stray record and snapshot must be replaced by `prepare`. The checks at the next lines
    // show that "stray" is gone.
    write_file("out/n.undo", "stray");
    write_file("in/p.OUT", "packet");
    {
      // The inner block ends the owner's life before `expect_files`, so the undo of an uncommitted
      // request has already happened.
      packer::PackUndo undo(log_);
      ASSERT_TRUE(
          undo.prepare("out/n", "out/n.MO0", "in/p.OUT", "in/p.PKT").ok())
          << row.name;
      EXPECT_EQ(read_file("out/n.undo"),
                row.bundle_existed ? kRecordExisting : kRecordNew)
          << row.name;
      if (row.bundle_existed) {
        EXPECT_EQ(read_file("out/n.snapshot"), "old") << row.name;
      }
      // This stands for the archiver's part: the packet renamed to .PKT and added to the bundle.
      fs::rename("in/p.OUT", "in/p.PKT");
      write_file("out/n.MO0", "old+packet");
      // Without `commit`, the end of scope puts "old" back or removes a new bundle, and renames
      // the packet to .OUT.
      if (row.commit) undo.commit();
    }
    expect_files(row.after, row.name);
  }
}

// A snapshot that cannot be made leaves no record: the archiver must not
// run without a way back.
TEST_F(PackUndoTest, NoSnapshotNoRecord) {
  write_file("out/n.MO0", "old");
  // A non-empty directory at the snapshot path makes the copy fail.
  fs::create_directories("out/n.snapshot/in-the-way");
  log_.file.open_write("log");
  packer::PackUndo undo(log_);
  EXPECT_FALSE(undo.prepare("out/n", "out/n.MO0", "in/p.OUT", "in/p.PKT").ok());
  EXPECT_EQ(log_lines().rfind(
                "pelgrin: Can't copy file out/n.MO0 to out/n.snapshot: ", 0),
            0u);
  // No record, and the bundle is untouched: a failed `prepare` leaves nothing for a later undo to
  // act on.
  EXPECT_FALSE(exists("out/n.undo"));
  EXPECT_EQ(read_file("out/n.MO0"), "old");
}

// An archiver killed part-way leaves its temporary file beside the bundle.
// One that came while the archiver ran, and that nobody writes, goes; one
// that was there before the record is only named.
TEST_F(PackUndoTest, AKilledArchiversTemporaryFileIsRemoved) {
  write_file("out/ziOLDONE", "there before");
  write_file("out/n.MO0.tmp", "a stray from before");
  // The pauses put the two older files' times before the record's and the archiver's files after
  // it, so the times can tell them apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  write_file("out/n.undo", kRecordNew);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const char* name : {"out/ziAB12cd", "out/ARJTEMP.$01"})
    write_file(name, "left by the killed archiver");
  // Written after the record but not a temporary name, so it stays and is not even logged.
  write_file("out/zip.MO0", "no temporary name");
  write_file("out/n.MO0", "half");
  write_file("in/p.PKT", "packet");
  log_.file.open_write("log");
  EXPECT_EQ(packer::undo_leftover(log_, "out/n"), packer::Leftover::Undone);
  std::string log = log_lines();
  for (const char* line :
       {"pelgrin: Removed the archiver's temporary file out/ziAB12cd\r\n",
        "pelgrin: Removed the archiver's temporary file out/ARJTEMP.$01\r\n",
        "pelgrin: Left file out/ziOLDONE: it may be an archiver's temporary "
        "file\r\n",
        "pelgrin: Left file out/n.MO0.tmp: it may be an archiver's temporary "
        "file\r\n",
        "pelgrin: Undid an unfinished request for out/n.MO0\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // Only the two files older than the record and zip.MO0 remain. The half-written new bundle n.MO0
  // and both temporary files are gone.
  EXPECT_EQ(testing_support::list_dir("out"),
            (std::vector<std::string>{"n.MO0.tmp", "ziOLDONE", "zip.MO0"}));
  EXPECT_EQ(read_file("in/p.OUT"), "packet");
}

}  // namespace
