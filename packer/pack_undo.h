// Undoing a pack request that did not finish. An archiver that fails or is
// killed part-way may leave its bundle renamed, truncated or half-written,
// and with it every packet that earlier requests packed there. So before the
// archiver runs, the packer writes an undo record beside the destination's
// files and copies an existing bundle to a snapshot; a failed run puts the
// bundle back as it was, and a run that crashed is undone by the next run
// that holds the destination's busy flag.
#pragma once

#include <string>

#include "packer/log.h"
#include "platform/status.h"

namespace packer {

struct PackUndo {
  std::string record_path;    // the destination + ".undo"
  std::string snapshot_path;  // the destination + ".snapshot"
  std::string bundle_path;
  std::string packet_path;       // the packet's name as the tosser gave it
  std::string temp_packet_path;  // its name while the archiver runs
  bool bundle_existed = false;   // false: a new bundle, removed on undo
};

// The names of the undo files of the destination `destination` (a path
// without extension).
void undo_names(PackUndo& undo, const std::string& destination);

// Writes the undo record and, when the bundle exists, its snapshot (a copy:
// a hard link would change with the bundle, since some archivers write into
// a linked file in place). A failure is returned after the log line "Can't
// copy file <bundle> to <snapshot>: <reason>" (or "Can't write file
// <record>: <reason>"), with nothing of this call left behind.
platform::Status undo_prepare(Log& log, PackUndo& undo);

// The request ended well: forgets the snapshot, then the record. The packet's
// temporary file is the caller's to delete afterwards, so that a crash in
// between leaves a packet to pack again, never a packet lost.
void undo_forget(const PackUndo& undo);

// Puts the bundle back as it was (the snapshot over it, or a new bundle
// removed), gives the packet its name back and removes the record. A
// packet that is gone under both names was taken into the bundle by the
// archiver: the bundle is then kept as it stands, after the log line "Kept
// <bundle>: the archiver took <temp packet> into it". Returns true, or
// false after the log line "Can't restore <bundle> from <snapshot>:
// <reason>"; the record and the snapshot then stay for the next run.
bool undo_pack(Log& log, const PackUndo& undo);

enum class Leftover { None, Undone, Failed };

// Undoes what a run that stopped half-way left for `destination`: Undone,
// after the log line "Undid an unfinished request for <bundle>", when a
// record was there; None when there was none; Failed when it could not be
// undone (logged as by undo_pack). Precondition: the destination's busy
// flag is held.
Leftover undo_leftover(Log& log, const std::string& destination);

}  // namespace packer
