#include "packer/batch_run.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "common/ascii.h"
#include "packer/batch_progress.h"
#include "packer/launch.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/file_writers.h"
#include "platform/signals.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The batch file's name while its end of run takes it away from the tosser.
const char* const kTakenExtension = ".taken";
// L's name beside the batch file, between the move and the rename that puts
// it in the batch file's place.
const char* const kPlacedExtension = ".left";
// Beside the batch file while a run works: how far it got.
const char* const kProgressExtension = ".progress";
// How long the end of run waits for a program that still writes into the
// taken batch file, and how often it looks.
constexpr std::chrono::seconds kWriterWait(3);
constexpr std::chrono::milliseconds kWriterPoll(50);
// How many lines, and how long, the requests of one commit group take at
// most: its destinations stay busy until it is durable.
constexpr int kGroupLines = 1000;
constexpr std::chrono::seconds kGroupTime(5);

// The batch file being read, from its open to the end of run.
struct BatchRun {
  BatchRun(PackerRun& run, RunOutcome& outcome, const std::string& path)
      : run(run), outcome(outcome), path(path) {}

  PackerRun& run;
  RunOutcome& outcome;
  const std::string path;
  // The file being read: the batch file, or its taken name.
  platform::TextReader reader;
  Progress progress;
  ProgressFile progress_file;
  // The lines that a stopped run may have done since its last checkpoint
  // are looked at again: those that begin before this offset, and the one
  // at it when `resume_at` (the run was doing it).
  std::uint64_t resume_before = 0;
  bool resume_at = false;
  // The lines done since the last checkpoint, and since when.
  int group_lines = 0;
  std::chrono::steady_clock::time_point group_start;
  // The letter case of the last request: the end of run moves that case's
  // LeftFile. A run without requests moves the lower-case one.
  int last_case = kLowerCase;
};

// A batch file that is also one of the run's side files or its log would
// be read while it grows: every line read would be written to it again.
bool is_side_file(const PackerSettings& settings,
                  const std::string& batch_path) {
  for (int case_index : {kUpperCase, kLowerCase})
    if (platform::same_file(batch_path, settings.left_file[case_index]) ||
        platform::same_file(batch_path, settings.error_file[case_index]))
      return true;
  return settings.log_path &&
         platform::same_file(batch_path, *settings.log_path);
}

SideFileSizes side_file_sizes(const PackerSettings& settings) {
  SideFileSizes sizes;
  for (int case_index : {kUpperCase, kLowerCase}) {
    sizes.left[case_index] =
        platform::file_status(settings.left_file[case_index]).size;
    sizes.error[case_index] =
        platform::file_status(settings.error_file[case_index]).size;
  }
  return sizes;
}

// Makes the lines done so far durable, with what their requests wrote, and
// notes the checkpoint: no crash takes them back from here on.
void commit_lines(BatchRun& batch) {
  if (!batch.run.group.commit()) batch.outcome.not_recorded = true;
  batch.group_lines = 0;
  batch.progress_file.note_checkpoint(batch.progress,
                                      side_file_sizes(batch.run.settings));
}

// Does one line: its words go to process_line, or after a stop signal
// straight to the LeftFile, so that they stay recorded. A line of no words
// (after a leading "call") is passed over; a line of the wrong number of
// words is a wrong line, not done.
void do_batch_line(BatchRun& batch, std::string& line, bool resumed) {
  cut_line_end(line);
  // What a power cut leaves of lines appended while their bytes had not
  // reached the disk: zero bytes where they were, maybe behind the start of
  // a line cut short. No request holds them, and the request cut short is
  // still in the file that was being emptied into this one. A line written
  // after them is a line of its own.
  std::size_t zeros = line.find_last_of('\0');
  if (zeros != std::string::npos) {
    log_msg(batch.run.log, "Passed over zero bytes in ", batch.path);
    line.erase(0, zeros + 1);
  }
  std::vector<std::string> words = ascii::split_words(line, ascii::kBlanks);
  if (!words.empty() && ascii::equal_ignoring_case(words[0], "call"))
    words.erase(words.begin());
  if (words.empty()) return;
  if (words.size() < kMinWords || words.size() > kMaxWords) {
    batch.outcome.wrong_line_seen = true;
    return;
  }
  batch.last_case = request_case(words);
  bool recorded = platform::stop_signal() != 0
                      ? leave_request(batch.run, words)
                      : process_line(batch.run, words, resumed);
  if (!recorded) batch.outcome.not_recorded = true;
}

// Does the lines from the reader's position on. Returns the status that
// ended the reading: End, Error, or Line when a stop signal ended it
// without -r, so that the batch file keeps the lines not yet done.
platform::ReadStatus do_lines(BatchRun& batch) {
  std::string line;
  platform::ReadStatus status;
  while ((status = batch.reader.read_line(line, kLinePieceLimit)) ==
         platform::ReadStatus::Line) {
    const std::uint64_t start = batch.progress.offset;
    const bool resumed = start < batch.resume_before ||
                         (start == batch.resume_before && batch.resume_at);
    // Not noted line by line: a crash takes back no more than the lines
    // since the last checkpoint, and the next run looks at each of them
    // again.
    progress_add_line(batch.progress, line, batch.reader.position());
    do_batch_line(batch, line, resumed);
    if (batch.group_lines++ == 0)
      batch.group_start = std::chrono::steady_clock::now();
    if (batch.group_lines >= kGroupLines ||
        std::chrono::steady_clock::now() - batch.group_start >= kGroupTime)
      commit_lines(batch);
    if (platform::stop_signal() != 0 && !batch.run.settings.rename_left_on_exit)
      break;
  }
  return status;
}

// Appends the bytes of `from`, from `offset` on, to `to` unchanged.
platform::Status append_bytes(const std::string& from, std::uint64_t offset,
                              const std::string& to) {
  platform::File in;
  platform::Status error = in.open(from, platform::OpenMode::Read);
  std::uint64_t size = 0;
  if (error.ok()) error = in.size(size);
  if (!error.ok() || offset >= size) return error;
  platform::File out;
  error = out.open(to, platform::OpenMode::Append);
  char buffer[65536];
  while (error.ok() && offset < size) {
    std::size_t got = 0;
    error = in.read_at(offset, buffer, sizeof buffer, got);
    if (error.ok() && got == 0) break;
    if (error.ok()) error = out.write(buffer, got);
    offset += got;
  }
  platform::Status close_error = out.close();
  return !error.ok() ? error : close_error;
}

enum class Where { Start, End };

// True when the bytes of `part` stand at the start or at the end of
// `whole`.
bool holds_bytes_of(const std::string& whole, Where where,
                    const std::string& part) {
  platform::File a;
  platform::File b;
  std::uint64_t part_size = 0;
  std::uint64_t whole_size = 0;
  if (!a.open(part, platform::OpenMode::Read).ok() ||
      !b.open(whole, platform::OpenMode::Read).ok() ||
      !a.size(part_size).ok() || !b.size(whole_size).ok() ||
      part_size > whole_size)
    return false;
  const std::uint64_t shift = where == Where::End ? whole_size - part_size : 0;
  char block_a[65536];
  char block_b[sizeof block_a];
  for (std::uint64_t offset = 0; offset < part_size;) {
    std::size_t got_a = 0;
    std::size_t got_b = 0;
    if (!a.read_at(offset, block_a, sizeof block_a, got_a).ok() ||
        !b.read_at(shift + offset, block_b, got_a, got_b).ok() || got_a == 0 ||
        got_b != got_a || std::memcmp(block_a, block_b, got_a) != 0)
      return false;
    offset += got_a;
  }
  return true;
}

// Appends the bytes of `from` to `to` and deletes `from`. Byte for byte,
// since a LeftFile may end in data behind a Ctrl-Z that no text reader would
// pass on. A run killed between the append and the delete left `to` ending
// in them: they are not appended twice, or their requests would be done
// twice. On failure `from` is kept.
platform::Status merge_left_file(const std::string& from,
                                 const std::string& to) {
  platform::Status error;
  if (!holds_bytes_of(to, Where::End, from)) error = append_bytes(from, 0, to);
  // The lines are on the disk in `to` before `from` goes: also when a
  // stopped run had appended them, which it may not have synced.
  if (error.ok()) error = platform::make_durable({to});
  if (!error.ok()) return error;
  return platform::file_delete(from);
}

// Gives the tosser its batch file back as it was taken: under its own name,
// or appended to the new batch file it has begun meanwhile. Its lines are
// then all to be done again.
void put_batch_back(BatchRun& batch, const std::string& taken) {
  platform::Status error = platform::file_rename_noreplace(taken, batch.path);
  if (error.outcome == platform::Outcome::Exists &&
      append_bytes(taken, 0, batch.path).ok() &&
      platform::make_durable({batch.path}).ok())
    error = platform::file_delete(taken);
  if (!error.ok()) log_msg(batch.run.log, "Kept batch file as ", taken);
  batch.progress_file.remove();
}

// Reads lines from `reader` until `progress` stands at `mark`'s offset.
// Returns true when the lines read are the ones `mark` was noted for.
bool read_up_to(platform::TextReader& reader, Progress& progress,
                const Progress& mark) {
  std::string line;
  while (progress.offset < mark.offset &&
         reader.read_line(line, kLinePieceLimit) == platform::ReadStatus::Line)
    progress_add_line(progress, line, reader.position());
  // Data behind a Ctrl-Z that was handed on is noted as read to the end.
  if (mark.offset == kPastCtrlZ && reader.at_ctrl_z())
    progress.offset = kPastCtrlZ;
  return progress.offset == mark.offset && progress.hash == mark.hash;
}

// Opens `path` for the lines, and the progress file beside the batch file.
// When `marks` are given and the file's lines are the ones they were noted
// for, the reader stands at the checkpoint, and the lines up to the last
// note (and the one after it, which a stopped run was doing) are looked at
// again. Returns the result of the open.
platform::Status open_lines(BatchRun& batch, const std::string& path,
                            const ProgressMarks* marks) {
  const std::string progress_path = batch.path + kProgressExtension;
  batch.progress = Progress();
  batch.resume_before = 0;
  batch.resume_at = false;
  batch.group_lines = 0;
  platform::Status error = batch.reader.open(path);
  if (!error.ok()) return error;
  if (marks != nullptr) {
    // With no note behind the checkpoint, every line from it on may have
    // been done; a note tells how far the stopped run got.
    Progress last = marks->checkpoint;
    platform::TextReader ahead;
    bool same_file =
        !marks->noted_since_checkpoint ||
        (ahead.open(path).ok() && read_up_to(ahead, last, marks->last));
    if (same_file &&
        read_up_to(batch.reader, batch.progress, marks->checkpoint)) {
      batch.resume_before = marks->noted_since_checkpoint
                                ? marks->last.offset
                                : std::numeric_limits<std::uint64_t>::max();
      batch.resume_at = !marks->last.between_lines;
      batch.run.resume_sides = marks->sides;
      batch.progress_file.open(progress_path);
      return error;
    }
    // Another file under the name: every line of it is to be done.
    batch.reader.close();
    batch.progress = Progress();
    error = batch.reader.open(path);
    if (!error.ok()) return error;
  }
  platform::file_delete(progress_path);
  batch.progress_file.open(progress_path);
  batch.progress_file.note_checkpoint(batch.progress,
                                      side_file_sizes(batch.run.settings));
  return error;
}

// Notes that the run stops between two lines: the next run takes the next
// line for a new one.
void note_stop_between_lines(BatchRun& batch) {
  Progress stop = batch.progress;
  stop.between_lines = true;
  batch.progress_file.note(stop);
}

// Reads the taken batch file to its end, doing its lines, until no other
// program has it open for writing: a tosser that opened the batch file
// before it was taken writes its lines here, and every line must be done
// or handed on before the file goes. Waits kWriterWait at most; where the
// OS cannot tell, until the file stayed unchanged that long. Returns false,
// after a log line, when the file must stay for the next run.
bool read_until_alone(BatchRun& batch, const std::string& taken) {
  const auto start = std::chrono::steady_clock::now();
  auto quiet_since = start;
  std::uint64_t last_position = batch.reader.position();
  for (;;) {
    batch.reader.resume();
    do_lines(batch);
    const auto now = std::chrono::steady_clock::now();
    platform::Writers writers = platform::file_writers(taken);
    if (writers == platform::Writers::None) break;
    if (batch.reader.position() != last_position) {
      last_position = batch.reader.position();
      quiet_since = now;
    }
    if (writers == platform::Writers::Unknown &&
        now - quiet_since >= kWriterWait)
      break;
    if (writers == platform::Writers::Some && now - start >= kWriterWait) {
      log_msg(batch.run.log, "Kept batch file as ", taken,
              ": another program still writes it");
      return false;
    }
    std::this_thread::sleep_for(kWriterPoll);
  }
  // What was written before the last writer let go.
  batch.reader.resume();
  do_lines(batch);
  return true;
}

// Hands on the data behind a Ctrl-Z of the taken batch file to L unread: a
// tosser that appends to a file ending in Ctrl-Z writes its lines behind
// it, where no text reader looks. They go last, since a line behind them
// would stand behind a Ctrl-Z too. Returns false, after the log line, when
// they could not be written.
bool hand_on_ctrl_z_data(BatchRun& batch, const std::string& taken,
                         const std::string& left) {
  if (!batch.reader.at_ctrl_z() || batch.progress.offset == kPastCtrlZ)
    return true;
  if (!append_bytes(taken, batch.reader.position() + 1, left).ok()) {
    log_msg(batch.run.log, "Can't move file ", taken, " to ", left);
    return false;
  }
  batch.progress.offset = kPastCtrlZ;
  batch.progress_file.note(batch.progress);
  return true;
}

// The LeftFile of the last request's letter case, with the other case's
// lines appended: on Linux that is another file, and its lines must not be
// forgotten. Returns kExitOk, or kExitLeftMove after the log line.
int gather_left_files(BatchRun& batch) {
  const PackerSettings& settings = batch.run.settings;
  const std::string& left = settings.left_file[batch.last_case];
  const std::string& other =
      settings.left_file[other_case_index(batch.last_case)];
  if (other == left || !platform::file_exists(other) ||
      platform::same_file(other, left) || merge_left_file(other, left).ok())
    return kExitOk;
  log_msg(batch.run.log, "Can't move file ", other, " to ", left);
  return kExitLeftMove;
}

// Puts L in the batch file's place with the move command, unless the tosser
// has begun a new batch file meanwhile: L's lines are then appended to it.
// The tosser may begin one at any moment, also while the move runs, and the
// move command replaces what it finds at its target: so the move puts L
// beside the batch file under a private name, and only a rename that never
// replaces gives it the batch file's name.
int place_left_file(BatchRun& batch, const std::string& left) {
  PackerRun& run = batch.run;
  const std::string& batch_path = batch.path;
  const std::string placed = batch_path + kPlacedExtension;
  if (!platform::file_exists(left)) return kExitOk;
  bool ended_by_signal = false;
  if (platform::file_exists(batch_path)) {
    if (merge_left_file(left, batch_path).ok()) return kExitOk;
  } else if (run_move(run.settings, run.log, run.programs, left, placed,
                      ended_by_signal) == 0 &&
             platform::file_exists(placed) && !platform::file_exists(left)) {
    // A move command that copies leaves data that is not on the disk yet.
    platform::Status error = platform::make_durable({placed});
    if (error.ok()) error = platform::file_rename_noreplace(placed, batch_path);
    if (error.outcome == platform::Outcome::Exists)
      error = merge_left_file(placed, batch_path);
    if (error.ok()) error = platform::make_durable({batch_path});
    if (error.ok()) return kExitOk;
    log_msg(run.log, "Kept file ", left, " as ", placed);
  } else if (platform::file_exists(left)) {
    // The move left L where it was, and L is whole: what the move made
    // beside the batch file is a copy, or part of one.
    platform::file_delete(placed);
  }
  log_msg(run.log, "Can't move file ", left, " to ", batch_path);
  return kExitLeftMove;
}

// Reads the taken batch file to its end as read_until_alone does. A file
// with wrong lines or a request not recorded goes back to the tosser:
// returns false then. `alone` tells whether the file may go.
bool read_taken(BatchRun& batch, const std::string& taken, bool& alone) {
  alone = read_until_alone(batch, taken);
  commit_lines(batch);
  if (!batch.outcome.wrong_line_seen && !batch.outcome.not_recorded)
    return true;
  batch.reader.close();
  put_batch_back(batch, taken);
  return false;
}

// Lets the taken batch file go, every line of it done: hands on its data
// behind a Ctrl-Z to `tail_to`, then deletes it and the progress file,
// unless another program still writes it. Returns kExitOk, or
// kExitBatchDelete after the log line.
int release_taken(BatchRun& batch, const std::string& taken,
                  const std::string& tail_to, bool alone) {
  bool handed_on = hand_on_ctrl_z_data(batch, taken, tail_to);
  // What the lines wrote, and the data handed on, are on the disk before
  // the file that held them goes.
  if (handed_on) batch.run.group.written(tail_to);
  commit_lines(batch);
  batch.reader.close();
  if (!handed_on) {
    batch.outcome.not_recorded = true;
    put_batch_back(batch, taken);
    return kExitOk;
  }
  if (!alone) {
    note_stop_between_lines(batch);
    return kExitOk;
  }
  if (!platform::file_delete(taken).ok()) {
    log_msg(batch.run.log, "Can't delete file ", taken);
    return kExitBatchDelete;
  }
  batch.progress_file.remove();
  return kExitOk;
}

// A batch file that a run took away and did not finish, because it was
// killed or another program still wrote it: its lines are done from where
// that run got, and it goes as that run would have let it go; its data
// behind a Ctrl-Z goes on with the batch file. Returns false when the
// batch file must wait for the next run: the taken one stays, or went back.
bool take_back_taken(BatchRun& batch, const ProgressMarks* marks) {
  const std::string taken = batch.path + kTakenExtension;
  if (!platform::file_exists(taken)) return true;
  if (!open_lines(batch, taken, marks).ok()) {
    log_msg(batch.run.log, "File not found or I/O Error: ", taken);
    batch.outcome.stopped_by = kExitBatchFile;
    return false;
  }
  do_lines(batch);
  bool alone = false;
  if (!read_taken(batch, taken, alone)) return false;
  batch.outcome.end_of_run = release_taken(batch, taken, batch.path, alone);
  return alone && batch.outcome.end_of_run == kExitOk &&
         !batch.outcome.not_recorded;
}

// L moved beside the batch file by a run that stopped before it gave L the
// batch file's name: the move is finished as that run would have. When a
// LeftFile is there as well, what lies beside the batch file may be what a
// move command that copies made of it: then it is dropped, or L's lines
// would double.
void take_back_placed(BatchRun& batch) {
  const std::string placed = batch.path + kPlacedExtension;
  if (!platform::file_exists(placed)) return;
  for (const std::string& left : batch.run.settings.left_file) {
    // What a move command that copies, or was stopped while copying, made
    // of L.
    if (platform::file_exists(left) &&
        holds_bytes_of(left, Where::Start, placed) &&
        platform::make_durable({left}).ok()) {
      platform::file_delete(placed);
      return;
    }
  }
  platform::Status error = platform::file_rename_noreplace(placed, batch.path);
  if (error.outcome == platform::Outcome::Exists)
    error = merge_left_file(placed, batch.path);
  if (error.ok()) return;
  log_msg(batch.run.log, "Can't move file ", placed, " to ", batch.path);
  batch.outcome.not_recorded = true;
}

// A run killed after it appended a LeftFile to the batch file that the
// tosser had begun, and before it deleted the LeftFile, left its lines in
// both: they are kept once, in the batch file.
void drop_left_files_in_batch(BatchRun& batch) {
  if (!platform::file_exists(batch.path)) return;
  for (const std::string& left : batch.run.settings.left_file)
    if (platform::file_exists(left) &&
        holds_bytes_of(batch.path, Where::End, left) &&
        platform::make_durable({batch.path}).ok())
      platform::file_delete(left);
}

// The end of a -r run, after the loop read the batch file to its end (or
// found none after taking back what a stopped run left). Returns kExitOk,
// kExitLeftMove or kExitBatchDelete.
int end_of_run(BatchRun& batch, bool batch_open) {
  PackerRun& run = batch.run;
  const std::string taken = batch.path + kTakenExtension;
  bool alone = false;
  if (batch_open) {
    if (!platform::file_rename_noreplace(batch.path, taken).ok()) {
      log_msg(run.log, "Can't delete file ", batch.path);
      return kExitBatchDelete;
    }
    if (!read_taken(batch, taken, alone)) return kExitOk;
  }
  // A signal from here on lets the end of run finish what it began.
  platform::pass_stop_signals(false);
  int code = gather_left_files(batch);
  const std::string& left = run.settings.left_file[batch.last_case];
  if (batch_open) {
    int released = release_taken(batch, taken, left, alone);
    if (batch.outcome.not_recorded) return code;
    if (code == kExitOk) code = released;
  }
  if (code == kExitOk) code = place_left_file(batch, left);
  return code;
}

}  // namespace

void run_batch(PackerRun& run, const std::string& batch_path,
               RunOutcome& outcome) {
  BatchRun batch(run, outcome, batch_path);
  if (is_side_file(run.settings, batch_path)) {
    log_msg(run.log, "Batch file ", batch_path, " is also a side file");
    outcome.stopped_by = kExitBatchFile;
    return;
  }
  // What a run that stopped half-way left comes first: its lines are older.
  ProgressMarks marks;
  bool marked = read_progress(batch_path + kProgressExtension, marks);
  bool taken_left = platform::file_exists(batch_path + kTakenExtension);
  if (!take_back_taken(batch, marked ? &marks : nullptr)) return;
  take_back_placed(batch);
  if (run.settings.rename_left_on_exit) drop_left_files_in_batch(batch);

  platform::Status error =
      open_lines(batch, batch_path, marked && !taken_left ? &marks : nullptr);
  bool batch_open = error.ok();
  if (!batch_open &&
      !(taken_left && error.outcome == platform::Outcome::NotFound)) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    outcome.stopped_by = kExitBatchFile;
    // The progress of a batch file that is gone speaks of nothing: a run
    // killed as it deleted it, after the batch file, left it.
    if (error.outcome == platform::Outcome::NotFound)
      platform::file_delete(batch_path + kProgressExtension);
    return;
  }
  if (batch_open) {
    platform::ReadStatus status = do_lines(batch);
    commit_lines(batch);
    // Stopped by a signal, or by a read error: the progress stays, so that
    // the next run goes on where this one stopped.
    if (status != platform::ReadStatus::End) note_stop_between_lines(batch);
    if (status == platform::ReadStatus::Line) return;
    if (status == platform::ReadStatus::Error) {
      log_msg(run.log, "File not found or I/O Error: ", batch_path);
      outcome.stopped_by = kExitBatchFile;
      return;
    }
  }
  if (run.settings.rename_left_on_exit && !outcome.wrong_line_seen &&
      !outcome.not_recorded) {
    outcome.end_of_run = end_of_run(batch, batch_open);
  } else {
    batch.reader.close();
    batch.progress_file.remove();
  }
  if (run.settings.rename_left_on_exit && !outcome.wrong_line_seen &&
      outcome.not_recorded)
    log_msg(run.log, "Batch file ", batch_path,
            " kept: a request could not be recorded");
  if (outcome.wrong_line_seen) log_msg(run.log, "Wrong line in ", batch_path);
}

}  // namespace packer
