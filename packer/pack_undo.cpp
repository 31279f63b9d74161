#include "packer/pack_undo.h"

#include "packer/text.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

const char* const kRecordExtension = ".undo";
const char* const kSnapshotExtension = ".snapshot";
// The last line of a record tells whether the bundle existed before.
const char* const kExistingBundle = "existing";
const char* const kNewBundle = "new";

platform::Status write_record(const PackUndo& undo) {
  std::string text = undo.bundle_path + "\n" + undo.packet_path + "\n" +
                     undo.temp_packet_path + "\n" +
                     (undo.bundle_existed ? kExistingBundle : kNewBundle) +
                     "\n";
  platform::File file;
  platform::Status error =
      file.open(undo.record_path, platform::OpenMode::CreateNew);
  if (error.outcome == platform::Outcome::Exists) {
    // A record nobody could undo: this request's takes its place.
    platform::file_delete(undo.record_path);
    error = file.open(undo.record_path, platform::OpenMode::CreateNew);
  }
  if (error.ok()) error = file.write(text.data(), text.size());
  platform::Status close_error = file.close();
  if (error.ok()) error = close_error;
  if (!error.ok()) platform::file_delete(undo.record_path);
  return error;
}

// Reads the record of `undo.record_path` into `undo`. Returns false when it
// is missing or not a whole record.
bool read_record(PackUndo& undo) {
  platform::TextReader reader;
  if (!reader.open(undo.record_path).ok()) return false;
  std::string* fields[] = {&undo.bundle_path, &undo.packet_path,
                           &undo.temp_packet_path};
  std::string line;
  for (std::string* field : fields) {
    if (reader.read_line(line, kLinePieceLimit) != platform::ReadStatus::Line)
      return false;
    cut_line_end(line);
    *field = line;
  }
  if (reader.read_line(line, kLinePieceLimit) != platform::ReadStatus::Line)
    return false;
  cut_line_end(line);
  undo.bundle_existed = line == kExistingBundle;
  return !undo.bundle_path.empty() &&
         (undo.bundle_existed || line == kNewBundle);
}

}  // namespace

void undo_names(PackUndo& undo, const std::string& destination) {
  undo.record_path = destination + kRecordExtension;
  undo.snapshot_path = destination + kSnapshotExtension;
}

platform::Status undo_prepare(Log& log, PackUndo& undo) {
  undo.bundle_existed = platform::file_exists(undo.bundle_path);
  // The snapshot is whole before the record names it: a run that stops
  // while copying leaves no record, and its snapshot is replaced next time.
  if (undo.bundle_existed) {
    platform::Status error =
        platform::file_copy_new(undo.bundle_path, undo.snapshot_path);
    if (error.outcome == platform::Outcome::Exists) {
      // Left by a run that stopped while copying: no record names it.
      platform::file_delete(undo.snapshot_path);
      error = platform::file_copy_new(undo.bundle_path, undo.snapshot_path);
    }
    if (!error.ok()) {
      log_msg(log, "Can't copy file ", undo.bundle_path,
              " to " + undo.snapshot_path + ": ", platform::error_text(error));
      return error;
    }
  }
  platform::Status error = write_record(undo);
  if (!error.ok()) {
    if (undo.bundle_existed) platform::file_delete(undo.snapshot_path);
    log_msg(log, "Can't write file ", undo.record_path, ": ",
            platform::error_text(error));
  }
  return error;
}

void undo_forget(const PackUndo& undo) {
  if (undo.bundle_existed) platform::file_delete(undo.snapshot_path);
  platform::file_delete(undo.record_path);
}

bool undo_pack(Log& log, const PackUndo& undo) {
  // An archiver that moves files into the bundle removes the packet once the
  // bundle holds it: that bundle is then the packet's only copy, and putting
  // the old one back would lose the packet.
  if (!platform::file_exists(undo.temp_packet_path) &&
      !platform::file_exists(undo.packet_path) &&
      platform::file_exists(undo.bundle_path)) {
    log_msg(log, "Kept ", undo.bundle_path, ": the archiver took ",
            undo.temp_packet_path + " into it");
    undo_forget(undo);
    return true;
  }
  platform::Status error;
  if (undo.bundle_existed) {
    // A snapshot that is gone was forgotten after the archiver succeeded:
    // the bundle as it stands is the one to keep.
    if (platform::file_exists(undo.snapshot_path))
      error =
          platform::file_rename_replace(undo.snapshot_path, undo.bundle_path);
  } else if (platform::file_exists(undo.bundle_path)) {
    error = platform::file_delete(undo.bundle_path);
  }
  if (!error.ok()) {
    log_msg(log, "Can't restore " + undo.bundle_path, " from ",
            undo.snapshot_path + ": ", platform::error_text(error));
    return false;
  }
  platform::file_rename_noreplace(undo.temp_packet_path, undo.packet_path);
  platform::file_delete(undo.record_path);
  return true;
}

Leftover undo_leftover(Log& log, const std::string& destination) {
  PackUndo undo;
  undo_names(undo, destination);
  if (!platform::file_exists(undo.record_path)) return Leftover::None;
  if (!read_record(undo)) {
    // A record cut short was being written: the archiver had not run yet,
    // and the bundle is as it was.
    platform::file_delete(undo.record_path);
    platform::file_delete(undo.snapshot_path);
    return Leftover::None;
  }
  if (!undo_pack(log, undo)) return Leftover::Failed;
  log_msg(log, "Undid an unfinished request for ", undo.bundle_path);
  return Leftover::Undone;
}

}  // namespace packer
