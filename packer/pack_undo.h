// Undoing a pack request that did not finish. An archiver that fails or is
// killed part-way may leave its bundle renamed, truncated or half-written,
// and with it every packet that earlier requests packed there. So before the
// archiver runs, the packer writes an undo record beside the destination's
// files and copies an existing bundle to a snapshot; a failed run puts the
// bundle back as it was, and a run that crashed is undone by the next run
// that holds the destination's busy flag.
#pragma once

#include <cstdint>
#include <string>

#include "packer/log.h"
#include "platform/status.h"

namespace packer {

// What a request changes that an undo must put back.
enum class UndoKind {
  NewBundle,       // a pack into a bundle that did not exist: removed
  ExistingBundle,  // a pack into an existing bundle: its snapshot goes back
  Move,            // a move of the packet: moved back
};

// What is needed to undo one request: the names, and what it changes.
struct UndoRecord {
  std::string record_path;       // the record's base + ".undo"
  std::string snapshot_path;     // the record's base + ".snapshot"
  std::string bundle_path;       // the bundle, or where a move puts the packet
  std::string packet_path;       // the packet's name as the tosser gave it
  std::string temp_packet_path;  // its name while the archiver runs; empty
                                 // for a move
  UndoKind kind = UndoKind::NewBundle;
  // The flow file the request lists its bundle in, its size before (an
  // undo takes back what was appended) and the request's flavour. Empty
  // when there is none.
  std::string flow_path;
  std::uint64_t flow_size = 0;
  char flavour = '#';
};

// The undo of the request being done, held as BusyFlag holds the flag:
// taken before the archiver or the move command runs, committed when the
// request ended well, and undone on every other way out. Its record lies
// beside the destination's files (beside the source of a LOC request), so
// that a run killed half-way is undone by the next one.
class PackUndo {
 public:
  explicit PackUndo(Log& log) : log_(log) {}
  ~PackUndo() { settle(); }
  PackUndo(const PackUndo&) = delete;
  PackUndo& operator=(const PackUndo&) = delete;

  // Writes the undo record of `destination` (a path without extension)
  // and, when the bundle exists, its snapshot (a copy: a hard link would
  // change with the bundle, since some archivers write into a linked file
  // in place), both durable before it returns. Returns Ok, or after the log
  // line "Can't copy file <bundle> to <snapshot>: <reason>" (or "Can't write
  // file <record>: <reason>") the failure, with nothing of this call left
  // behind.
  platform::Status prepare(const std::string& destination,
                           const std::string& bundle_path,
                           const std::string& packet_path,
                           const std::string& temp_packet_path,
                           const std::string& flow_path = "",
                           char flavour = '#');

  // The undo of a later request of a commit group into a destination the
  // group holds: a copy of the bundle beside it, no record (the group's
  // record undoes a crash). Returns as prepare does.
  platform::Status prepare_step(const std::string& destination,
                                const std::string& bundle_path,
                                const std::string& packet_path,
                                const std::string& temp_packet_path);

  // Writes the undo record of a move of `packet_path` that ends at
  // `final_name`, at `base` + ".undo". Returns as prepare does.
  platform::Status prepare_move(const std::string& base,
                                const std::string& final_name,
                                const std::string& packet_path,
                                const std::string& flow_path = "",
                                char flavour = '#');

  // The request ended well: forgets the snapshot, then the record. The
  // packet's temporary file is the caller's to delete afterwards, so that a
  // crash in between leaves a packet to pack again, never a packet lost.
  void commit();

  // Undoes the request unless it was committed or settled before: puts the
  // bundle back as it was (the snapshot over it, or a new bundle removed),
  // gives the packet its name back and removes the record. A packet that is
  // gone under both names was taken into the bundle by the archiver: the
  // bundle is then kept as it stands (and listed in the flow file the
  // record names), after the log line "Kept <bundle>: the archiver took
  // <temp packet> into it". A moved packet is moved back, and
  // a copy that a move stopped part-way left at the final name is removed.
  // Returns true, or false after the log line "Can't restore <bundle> from
  // <snapshot>: <reason>" (or "Can't move file <final> to <packet>:
  // <reason>"); the record and the snapshot then stay for the next run.
  bool settle();

 private:
  // Fills record_ and copies an existing bundle to the destination's path
  // with `snapshot_extension`; logs a failure.
  platform::Status prepare_pack(const std::string& destination,
                                const std::string& bundle_path,
                                const std::string& packet_path,
                                const std::string& temp_packet_path,
                                const char* snapshot_extension);
  // Writes record_ durably; on failure removes it and its snapshot and logs.
  platform::Status write_own_record();

  Log& log_;
  UndoRecord record_;
  bool pending_ = false;  // prepared, and neither committed nor settled
};

enum class Leftover { None, Undone, Failed };

// Undoes what a run that stopped half-way left at `base` (a destination,
// or the source of a LOC request): Undone, after the log line "Undid an
// unfinished request for <bundle>", when a record was there; None when
// there was none; Failed when it could not be undone (logged as by
// PackUndo::settle). Precondition: the destination's busy flag is held.
Leftover undo_leftover(Log& log, const std::string& base);

// True when a record of an unfinished request lies at `base`.
bool undo_pending(const std::string& base);

}  // namespace packer
