#include "packer/batch_run.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/ascii.h"
#include "packer/launch.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The batch file's name while its end of run takes it away from the tosser.
const char* const kTakenExtension = ".taken";
// L's name beside the batch file, between the move and the rename that puts
// it in the batch file's place.
const char* const kPlacedExtension = ".left";

// The batch file being read, from its open to the end of run.
struct BatchRun {
  BatchRun(PackerRun& run, RunOutcome& outcome, const std::string& path)
      : run(run), outcome(outcome), path(path) {}

  PackerRun& run;
  RunOutcome& outcome;
  const std::string path;
  platform::TextReader reader;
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

// Does one line: its words go to process_line, or after a stop signal
// straight to the LeftFile, so that they stay recorded. A line of no words
// (after a leading "call") is passed over; a line of the wrong number of
// words is a wrong line, not done.
void do_batch_line(BatchRun& batch, std::string& line) {
  cut_line_end(line);
  std::vector<std::string> words = split_words(line, kBlanks);
  if (!words.empty() && ascii::equal_ignoring_case(words[0], "call"))
    words.erase(words.begin());
  if (words.empty()) return;
  if (words.size() < kMinWords || words.size() > kMaxWords) {
    batch.outcome.wrong_line_seen = true;
    return;
  }
  batch.last_case = request_case(words);
  bool recorded = platform::stop_signal() != 0 ? leave_request(batch.run, words)
                                               : process_line(batch.run, words);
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
    do_batch_line(batch, line);
    if (platform::stop_signal() != 0 && !batch.run.settings.rename_left_on_exit)
      break;
  }
  return status;
}

// Appends the bytes of `from`, from `offset` on, to `to` unchanged. Returns
// 0 or the error number.
int append_bytes(const std::string& from, std::uint64_t offset,
                 const std::string& to) {
  platform::File in;
  int error = in.open(from, platform::OpenMode::Read);
  std::uint64_t size = 0;
  if (error == 0) error = in.size(size);
  if (error != 0 || offset >= size) return error;
  platform::File out;
  error = out.open(to, platform::OpenMode::Append);
  char buffer[65536];
  while (error == 0 && offset < size) {
    std::size_t got = 0;
    error = in.read_at(offset, buffer, sizeof buffer, got);
    if (error == 0 && got == 0) break;
    if (error == 0) error = out.write(buffer, got);
    offset += got;
  }
  int close_error = out.close();
  return error != 0 ? error : close_error;
}

// Appends the bytes of `from` to `to` and deletes `from`. Byte for byte,
// since a LeftFile may end in data behind a Ctrl-Z that no text reader would
// pass on. Returns 0, or the error number (then `from` is kept).
int merge_left_file(const std::string& from, const std::string& to) {
  int error = append_bytes(from, 0, to);
  return error != 0 ? error : platform::file_delete(from);
}

// True when the bytes of `part` are the first bytes of `whole`: what a
// move that copies, or was stopped while copying, made of `whole`.
bool is_copy_of_start(const std::string& part, const std::string& whole) {
  platform::File a;
  platform::File b;
  std::uint64_t part_size = 0;
  std::uint64_t whole_size = 0;
  if (a.open(part, platform::OpenMode::Read) != 0 ||
      b.open(whole, platform::OpenMode::Read) != 0 || a.size(part_size) != 0 ||
      b.size(whole_size) != 0 || part_size > whole_size)
    return false;
  char block_a[65536];
  char block_b[sizeof block_a];
  for (std::uint64_t offset = 0; offset < part_size;) {
    std::size_t got_a = 0;
    std::size_t got_b = 0;
    if (a.read_at(offset, block_a, sizeof block_a, got_a) != 0 ||
        b.read_at(offset, block_b, got_a, got_b) != 0 || got_a == 0 ||
        got_b != got_a || std::memcmp(block_a, block_b, got_a) != 0)
      return false;
    offset += got_a;
  }
  return true;
}

// Gives the tosser its batch file back as it was taken: under its own name,
// or appended to the new batch file it has begun meanwhile.
void put_batch_back(BatchRun& batch, const std::string& taken) {
  int error = platform::file_rename_noreplace(taken, batch.path);
  if (error == EEXIST && append_bytes(taken, 0, batch.path) == 0)
    error = platform::file_delete(taken);
  if (error != 0) log_msg(batch.run.log, "Kept batch file as ", taken);
}

// Takes back the L that a run stopped between the move and the rename left
// at `placed`. When L is there as well, `placed` may be what a move that
// copies made of it: then it is dropped, or L's lines would double.
// Returns 0 or the error number.
int take_back_placed(const std::string& placed, const std::string& left) {
  if (!platform::file_exists(placed)) return 0;
  if (platform::file_exists(left) && is_copy_of_start(placed, left))
    return platform::file_delete(placed);
  return merge_left_file(placed, left);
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
  if (take_back_placed(placed, left) != 0) {
    log_msg(run.log, "Can't move file ", placed, " to ", left);
    return kExitLeftMove;
  }
  if (!platform::file_exists(left)) return kExitOk;
  if (platform::file_exists(batch_path)) {
    if (merge_left_file(left, batch_path) == 0) return kExitOk;
  } else if (run_move(run.settings, run.log, run.programs, left, placed) == 0 &&
             platform::file_exists(placed) && !platform::file_exists(left)) {
    int error = platform::file_rename_noreplace(placed, batch_path);
    if (error == EEXIST) error = merge_left_file(placed, batch_path);
    if (error == 0) return kExitOk;
    log_msg(run.log, "Kept file ", left, " as ", placed);
  } else if (platform::file_exists(left)) {
    // The move left L where it was, and L is whole: what the move made
    // beside the batch file is a copy, or part of one.
    platform::file_delete(placed);
  }
  log_msg(run.log, "Can't move file ", left, " to ", batch_path);
  return kExitLeftMove;
}

// The end of a -r run, after the loop read the batch file to its end.
// Returns kExitOk, kExitLeftMove or kExitBatchDelete.
int end_of_run(BatchRun& batch) {
  PackerRun& run = batch.run;
  const std::string taken = batch.path + kTakenExtension;
  if (platform::file_rename_noreplace(batch.path, taken) != 0) {
    log_msg(run.log, "Can't delete file ", batch.path);
    return kExitBatchDelete;
  }
  // The lines appended after the loop's last read, up to the moment the
  // batch file was taken away.
  batch.reader.resume();
  do_lines(batch);
  const bool data_behind_ctrl_z = batch.reader.at_ctrl_z();
  const std::uint64_t ctrl_z_position = batch.reader.position();
  batch.reader.close();
  if (batch.outcome.wrong_line_seen || batch.outcome.not_recorded) {
    put_batch_back(batch, taken);
    return kExitOk;
  }

  // A signal from here on lets the end of run finish what it began.
  platform::pass_stop_signals(false);
  // Requests of the other letter case left their lines in the other
  // LeftFile; on Linux that is another file, and its lines must not be
  // forgotten.
  const std::string& left = run.settings.left_file[batch.last_case];
  const std::string& other =
      run.settings.left_file[other_case_index(batch.last_case)];
  int code = kExitOk;
  if (other != left && platform::file_exists(other) &&
      !platform::same_file(other, left) && merge_left_file(other, left) != 0) {
    log_msg(run.log, "Can't move file ", other, " to ", left);
    code = kExitLeftMove;
  }
  // A tosser that appends to a file ending in Ctrl-Z writes its lines
  // behind it, where no text reader looks: they go on, unread, with L. They
  // go last, since a line behind them would stand behind a Ctrl-Z too.
  if (data_behind_ctrl_z &&
      append_bytes(taken, ctrl_z_position + 1, left) != 0) {
    log_msg(run.log, "Can't move file ", taken, " to ", left);
    batch.outcome.not_recorded = true;
    put_batch_back(batch, taken);
    return code;
  }
  if (code == kExitOk) code = place_left_file(batch, left);
  if (platform::file_delete(taken) != 0) {
    log_msg(run.log, "Can't delete file ", taken);
    if (code == kExitOk) code = kExitBatchDelete;
  }
  return code;
}

}  // namespace

void run_batch(PackerRun& run, const std::string& batch_path,
               RunOutcome& outcome) {
  BatchRun batch{run, outcome, batch_path};
  if (batch.reader.open(batch_path) != 0) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    outcome.stopped_by = kExitBatchFile;
    return;
  }
  if (is_side_file(run.settings, batch_path)) {
    log_msg(run.log, "Batch file ", batch_path, " is also a side file");
    outcome.stopped_by = kExitBatchFile;
    return;
  }
  platform::ReadStatus status = do_lines(batch);
  if (status == platform::ReadStatus::Line) return;
  if (status == platform::ReadStatus::Error) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    outcome.stopped_by = kExitBatchFile;
    return;
  }
  if (run.settings.rename_left_on_exit && !outcome.wrong_line_seen) {
    if (!outcome.not_recorded) outcome.end_of_run = end_of_run(batch);
    if (outcome.not_recorded)
      log_msg(run.log, "Batch file ", batch_path,
              " kept: a request could not be recorded");
  }
  if (outcome.wrong_line_seen) log_msg(run.log, "Wrong line in ", batch_path);
}

}  // namespace packer
