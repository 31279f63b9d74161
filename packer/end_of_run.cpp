#include "packer/end_of_run.h"

#include <cstdint>

#include "packer/exit_codes.h"
#include "packer/launch.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/signals.h"

namespace packer {

namespace {

// The batch file's name while its end of run takes it away from the tosser.
const char* const kTakenExtension = ".taken";
// L's name beside the batch file, between the move and the rename that puts
// it in the batch file's place.
const char* const kPlacedExtension = ".left";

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

// Appends the bytes of `from` to `to` and deletes `from`. Byte for byte,
// since a LeftFile may end in data behind a Ctrl-Z that no text reader would
// pass on. On failure `from` is kept.
platform::Status merge_left_file(const std::string& from,
                                 const std::string& to) {
  platform::Status error = append_bytes(from, 0, to);
  return !error.ok() ? error : platform::file_delete(from);
}

// Gives the tosser its batch file back as it was taken: under its own name,
// or appended to the new batch file it has begun meanwhile.
void put_batch_back(PackerRun& run, const std::string& taken,
                    const std::string& batch_path) {
  platform::Status error = platform::file_rename_noreplace(taken, batch_path);
  if (error.outcome == platform::Outcome::Exists &&
      append_bytes(taken, 0, batch_path).ok())
    error = platform::file_delete(taken);
  if (!error.ok()) log_msg(run.log, "Kept batch file as ", taken);
}

// Does the lines that were appended after the loop's last read, up to the
// moment the batch file was taken away.
void do_late_lines(PackerRun& run, platform::TextReader& batch,
                   bool& wrong_line_seen) {
  batch.resume();
  std::string line;
  while (batch.read_line(line, kLinePieceLimit) == platform::ReadStatus::Line)
    if (!do_batch_line(run, line)) wrong_line_seen = true;
}

// Puts L in the batch file's place with the move command, unless the tosser
// has begun a new batch file meanwhile: L's lines are then appended to it.
// The tosser may begin one at any moment, also while the move runs, and the
// move command replaces what it finds at its target: so the move puts L
// beside the batch file under a private name, and only a rename that never
// replaces gives it the batch file's name.
int place_left_file(PackerRun& run, const std::string& left,
                    const std::string& batch_path) {
  const std::string placed = batch_path + kPlacedExtension;
  // A run that stopped between the move and the rename left L there.
  if (platform::file_exists(placed) && !merge_left_file(placed, left).ok()) {
    log_msg(run.log, "Can't move file ", placed, " to ", left);
    return kExitLeftMove;
  }
  if (!platform::file_exists(left)) return kExitOk;
  if (platform::file_exists(batch_path)) {
    if (merge_left_file(left, batch_path).ok()) return kExitOk;
  } else if (run_move(run.settings, run.log, run.programs, left, placed) == 0 &&
             platform::file_exists(placed) && !platform::file_exists(left)) {
    platform::Status error =
        platform::file_rename_noreplace(placed, batch_path);
    if (error.outcome == platform::Outcome::Exists)
      error = merge_left_file(placed, batch_path);
    if (error.ok()) return kExitOk;
    log_msg(run.log, "Kept file ", left, " as ", placed);
  }
  log_msg(run.log, "Can't move file ", left, " to ", batch_path);
  return kExitLeftMove;
}

}  // namespace

int end_of_run(PackerRun& run, const std::string& batch_path,
               platform::TextReader& batch, bool& wrong_line_seen) {
  const std::string taken = batch_path + kTakenExtension;
  if (!platform::file_rename_noreplace(batch_path, taken).ok()) {
    log_msg(run.log, "Can't delete file ", batch_path);
    return kExitBatchDelete;
  }
  do_late_lines(run, batch, wrong_line_seen);
  const bool data_behind_ctrl_z = batch.at_ctrl_z();
  const std::uint64_t ctrl_z_position = batch.position();
  batch.close();
  if (wrong_line_seen || run.record_failed) {
    put_batch_back(run, taken, batch_path);
    return kExitOk;
  }

  // A signal from here on lets the end of run finish what it began.
  platform::pass_stop_signals(false);
  // Requests of the other letter case left their lines in the other
  // LeftFile; on Linux that is another file, and its lines must not be
  // forgotten.
  const std::string& left = run.settings.left_file[run.case_index];
  const std::string& other =
      run.settings.left_file[other_case_index(run.case_index)];
  int code = kExitOk;
  if (other != left && platform::file_exists(other) &&
      !platform::same_file(other, left) && !merge_left_file(other, left).ok()) {
    log_msg(run.log, "Can't move file ", other, " to ", left);
    code = kExitLeftMove;
  }
  // A tosser that appends to a file ending in Ctrl-Z writes its lines
  // behind it, where no text reader looks: they go on, unread, with L. They
  // go last, since a line behind them would stand behind a Ctrl-Z too.
  if (data_behind_ctrl_z &&
      !append_bytes(taken, ctrl_z_position + 1, left).ok()) {
    log_msg(run.log, "Can't move file ", taken, " to ", left);
    run.record_failed = true;
    put_batch_back(run, taken, batch_path);
    return code;
  }
  if (code == kExitOk) code = place_left_file(run, left, batch_path);
  if (!platform::file_delete(taken).ok()) {
    log_msg(run.log, "Can't delete file ", taken);
    if (code == kExitOk) code = kExitBatchDelete;
  }
  return code;
}

}  // namespace packer
