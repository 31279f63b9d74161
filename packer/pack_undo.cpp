#include "packer/pack_undo.h"

#include <cerrno>
#include <cstdint>

#include "common/ascii.h"
#include "packer/flow_file.h"
#include "packer/text.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/file_writers.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

const char* const kRecordExtension = ".undo";
const char* const kSnapshotExtension = ".snapshot";
// The bundle as the previous request of a commit group left it, while the
// next one packs into it.
const char* const kPreviousExtension = ".previous";
// The last line of a record names its kind, in the order of UndoKind.
const char* const kKindWords[] = {"new", "existing", "moved"};

platform::Status write_record(const UndoRecord& undo) {
  std::string text = undo.bundle_path + "\n" + undo.packet_path + "\n" +
                     undo.temp_packet_path + "\n" +
                     kKindWords[static_cast<int>(undo.kind)] + "\n";
  if (!undo.flow_path.empty())
    text += std::to_string(undo.flow_size) + " " + undo.flavour + " " +
            undo.flow_path + "\n";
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

platform::Status sync_file(const std::string& path) {
  platform::File file;
  // Opened for writing: Windows flushes only such a handle.
  platform::Status error = file.open(path, platform::OpenMode::ReadWriteCreate);
  if (error.ok()) error = file.sync();
  return error;
}

// Reads the record of `undo.record_path` into `undo`. Returns false when it
// is missing or not a whole record.
bool read_record(UndoRecord& undo) {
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
  int kind = 0;
  while (kind < 3 && line != kKindWords[kind]) ++kind;
  if (kind == 3 || undo.bundle_path.empty() || undo.packet_path.empty())
    return false;
  undo.kind = static_cast<UndoKind>(kind);
  // The flow file's size before the request, when the record names it.
  if (reader.read_line(line, kLinePieceLimit) != platform::ReadStatus::Line)
    return true;
  cut_line_end(line);
  std::size_t blank = line.find(' ');
  std::size_t digits = 0;
  undo.flow_size = 0;
  for (; digits < blank && ascii::is_digit(line[digits]); ++digits)
    undo.flow_size =
        undo.flow_size * 10 + static_cast<unsigned>(line[digits] - '0');
  // "<size> <flavour> <flow file>"
  if (blank == std::string::npos || digits == 0 || digits != blank ||
      line.size() < blank + 4 || line[blank + 2] != ' ')
    return false;
  undo.flavour = line[blank + 1];
  undo.flow_path = line.substr(blank + 3);
  return true;
}

void undo_names(UndoRecord& undo, const std::string& base) {
  undo.record_path = base + kRecordExtension;
  undo.snapshot_path = base + kSnapshotExtension;
}

void undo_forget(const UndoRecord& undo) {
  if (undo.kind == UndoKind::ExistingBundle)
    platform::file_delete(undo.snapshot_path);
  if (!undo.record_path.empty()) platform::file_delete(undo.record_path);
}

// Takes back the lines the undone request appended to its flow file: the
// bundle or the file they list is gone again, and a line whose bytes a
// power cut lost reads as zero bytes, which no mailer should meet.
void shorten_flow_file(const UndoRecord& undo) {
  if (undo.flow_path.empty()) return;
  platform::FileStatus status = platform::file_status(undo.flow_path);
  if (status.kind != platform::FileKind::Regular ||
      status.size <= undo.flow_size)
    return;
  platform::File flow;
  if (flow.open(undo.flow_path, platform::OpenMode::ReadWriteCreate).ok())
    flow.truncate(undo.flow_size);
}

// Puts a moved packet back. A move command that copies and was stopped
// part-way leaves the packet and part of a copy: the copy goes.
bool undo_move(Log& log, const UndoRecord& undo) {
  platform::Status error;
  if (platform::file_exists(undo.bundle_path))
    error = platform::file_exists(undo.packet_path)
                ? platform::file_delete(undo.bundle_path)
                : platform::file_move(undo.bundle_path, undo.packet_path);
  if (!error.ok()) {
    log_msg(log, "Can't move file " + undo.bundle_path, " to ",
            undo.packet_path + ": ", platform::error_text(error));
    return false;
  }
  shorten_flow_file(undo);
  platform::file_delete(undo.record_path);
  return true;
}

// True when `name` is a temporary name that an archiver gives a file in
// the bundle's directory while it works: zip's "zi" and six characters,
// arj's "ARJTEMP.$" and two digits, 7z's bundle name and ".tmp".
bool is_archiver_temporary(const std::string& name,
                           const std::string& bundle_name) {
  constexpr std::size_t kZipLength = 8;  // "zi" + six characters
  const std::string arj = "ARJTEMP.$";
  if (name.size() == kZipLength && name.compare(0, 2, "zi") == 0) return true;
  if (name.size() == arj.size() + 2 && name.compare(0, arj.size(), arj) == 0 &&
      ascii::is_digit(name[arj.size()]) &&
      ascii::is_digit(name[arj.size() + 1]))
    return true;
  return name == bundle_name + ".tmp";
}

// An archiver killed part-way leaves its temporary file in the bundle's
// directory: a whole copy of the bundle, which would pile up run after run.
// One that changed since the record was written (while the archiver ran)
// and that nobody writes any more is removed; another one of such a name is
// only named in the log, since it may be another program's.
void remove_archiver_temporaries(Log& log, const UndoRecord& undo) {
  std::size_t slash = platform::find_last_separator(undo.bundle_path);
  // The directory as the bundle path writes it, separator included.
  const std::string prefix =
      slash == std::string::npos ? "" : undo.bundle_path.substr(0, slash + 1);
  const std::string dir =
      slash == std::string::npos ? "." : undo.bundle_path.substr(0, slash);
  const std::string bundle_name = undo.bundle_path.substr(prefix.size());
  const std::int64_t since = platform::file_status(undo.record_path).changed;
  platform::DirectoryReader reader;
  if (!reader.open(dir).ok()) return;
  std::string name;
  while (reader.next(name)) {
    if (!is_archiver_temporary(name, bundle_name)) continue;
    const std::string path = prefix + name;
    platform::FileStatus status = platform::file_status(path);
    if (status.kind == platform::FileKind::Regular && status.changed >= since &&
        platform::file_writers(path) == platform::Writers::None &&
        platform::file_delete(path).ok())
      log_msg(log, "Removed the archiver's temporary file ", path);
    else
      log_msg(log, "Left file ", path,
              ": it may be an archiver's temporary file");
  }
}

bool undo_pack(Log& log, const UndoRecord& undo) {
  if (undo.kind == UndoKind::Move) return undo_move(log, undo);
  remove_archiver_temporaries(log, undo);
  // An archiver that moves files into the bundle removes the packet once the
  // bundle holds it: that bundle is then the packet's only copy, and putting
  // the old one back would lose the packet.
  if (!platform::file_exists(undo.temp_packet_path) &&
      !platform::file_exists(undo.packet_path) &&
      platform::file_exists(undo.bundle_path)) {
    log_msg(log, "Kept ", undo.bundle_path, ": the archiver took ",
            undo.temp_packet_path + " into it");
    // Killed before it listed the bundle, the run left it unlisted.
    if (!undo.flow_path.empty()) {
      FlowFile flow;
      if (!flow_open(log, flow, undo.flow_path) ||
          !flow_append(log, flow, undo.flavour, undo.bundle_path).ok())
        return false;
    }
    undo_forget(undo);
    return true;
  }
  platform::Status error;
  // A snapshot that is gone was forgotten after the archiver succeeded: the
  // bundle as it stands is the one to keep, and so are the lines listing it.
  bool kept = undo.kind == UndoKind::ExistingBundle &&
              !platform::file_exists(undo.snapshot_path);
  if (undo.kind == UndoKind::ExistingBundle && !kept)
    error = platform::file_rename_replace(undo.snapshot_path, undo.bundle_path);
  else if (undo.kind == UndoKind::NewBundle &&
           platform::file_exists(undo.bundle_path))
    error = platform::file_delete(undo.bundle_path);
  if (!error.ok()) {
    log_msg(log, "Can't restore " + undo.bundle_path, " from ",
            undo.snapshot_path + ": ", platform::error_text(error));
    return false;
  }
  if (!kept) shorten_flow_file(undo);
  platform::file_rename_noreplace(undo.temp_packet_path, undo.packet_path);
  if (!undo.record_path.empty()) platform::file_delete(undo.record_path);
  return true;
}

// The flow file's name and size go into the record.
void note_flow_file(UndoRecord& undo, const std::string& flow_path,
                    char flavour) {
  undo.flow_path = flow_path;
  undo.flavour = flavour;
  if (!flow_path.empty())
    undo.flow_size = platform::file_status(flow_path).size;
}

}  // namespace

platform::Status PackUndo::prepare(const std::string& destination,
                                   const std::string& bundle_path,
                                   const std::string& packet_path,
                                   const std::string& temp_packet_path,
                                   const std::string& flow_path, char flavour) {
  platform::Status error = prepare_pack(destination, bundle_path, packet_path,
                                        temp_packet_path, kSnapshotExtension);
  if (!error.ok()) return error;
  note_flow_file(record_, flow_path, flavour);
  return write_own_record();
}

platform::Status PackUndo::prepare_step(const std::string& destination,
                                        const std::string& bundle_path,
                                        const std::string& packet_path,
                                        const std::string& temp_packet_path) {
  platform::Status error = prepare_pack(destination, bundle_path, packet_path,
                                        temp_packet_path, kPreviousExtension);
  if (!error.ok()) return error;
  // No record: a crash is undone by the group's own.
  record_.record_path.clear();
  pending_ = true;
  return error;
}

platform::Status PackUndo::prepare_pack(const std::string& destination,
                                        const std::string& bundle_path,
                                        const std::string& packet_path,
                                        const std::string& temp_packet_path,
                                        const char* snapshot_extension) {
  record_ = UndoRecord();
  UndoRecord& undo = record_;
  undo_names(undo, destination);
  undo.snapshot_path = destination + snapshot_extension;
  undo.bundle_path = bundle_path;
  undo.packet_path = packet_path;
  undo.temp_packet_path = temp_packet_path;
  undo.kind = platform::file_exists(undo.bundle_path) ? UndoKind::ExistingBundle
                                                      : UndoKind::NewBundle;
  if (undo.kind == UndoKind::NewBundle) return {};
  // The snapshot is whole before the record names it: a run that stops
  // while copying leaves no record, and its snapshot is replaced next time.
  platform::Status error =
      platform::file_copy_new(undo.bundle_path, undo.snapshot_path);
  if (error.outcome == platform::Outcome::Exists) {
    // Left by a run that stopped while copying: no record names it.
    platform::file_delete(undo.snapshot_path);
    error = platform::file_copy_new(undo.bundle_path, undo.snapshot_path);
  }
  if (!error.ok()) {
    log_msg(log_, "Can't copy file ", undo.bundle_path,
            " to " + undo.snapshot_path + ": ", platform::error_text(error));
  }
  return error;
}

platform::Status PackUndo::prepare_move(const std::string& base,
                                        const std::string& final_name,
                                        const std::string& packet_path,
                                        const std::string& flow_path,
                                        char flavour) {
  record_ = UndoRecord();
  undo_names(record_, base);
  record_.bundle_path = final_name;
  record_.packet_path = packet_path;
  record_.kind = UndoKind::Move;
  note_flow_file(record_, flow_path, flavour);
  return write_own_record();
}

platform::Status PackUndo::write_own_record() {
  // The snapshot is on the disk before the record that names it, and both
  // before the archiver or the move may change what they keep: after a
  // power cut a record is either cut (and nothing had changed yet) or whole
  // with all it needs.
  platform::Status error;
  if (record_.kind == UndoKind::ExistingBundle)
    error = sync_file(record_.snapshot_path);
  if (error.ok()) error = write_record(record_);
  if (error.ok()) error = platform::make_durable({record_.record_path});
  if (!error.ok()) {
    if (record_.kind == UndoKind::ExistingBundle)
      platform::file_delete(record_.snapshot_path);
    platform::file_delete(record_.record_path);
    log_msg(log_, "Can't write file ", record_.record_path, ": ",
            platform::error_text(error));
    return error;
  }
  pending_ = true;
  return error;
}

void PackUndo::commit() {
  if (!pending_) return;
  undo_forget(record_);
  pending_ = false;
}

bool PackUndo::settle() {
  if (!pending_) return true;
  pending_ = false;
  return undo_pack(log_, record_);
}

bool undo_pending(const std::string& base) {
  return platform::file_exists(base + kRecordExtension);
}

Leftover undo_leftover(Log& log, const std::string& base) {
  UndoRecord undo;
  undo_names(undo, base);
  if (!platform::file_exists(undo.record_path)) return Leftover::None;
  if (!read_record(undo)) {
    // A record cut short was being written: the archiver had not run yet,
    // and the bundle is as it was.
    platform::file_delete(undo.record_path);
    platform::file_delete(undo.snapshot_path);
    return Leftover::None;
  }
  if (!undo_pack(log, undo)) return Leftover::Failed;
  // What the next request of the stopped run's group had kept of the
  // bundle: the record's snapshot is older.
  platform::file_delete(base + kPreviousExtension);
  log_msg(log, "Undid an unfinished request for ", undo.bundle_path);
  return Leftover::Undone;
}

}  // namespace packer
