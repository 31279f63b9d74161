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

namespace packer {

// What is needed to undo one pack: the names, and whether the bundle
// existed before the archiver ran.
struct UndoRecord {
  std::string record_path;    // the destination + ".undo"
  std::string snapshot_path;  // the destination + ".snapshot"
  std::string bundle_path;
  std::string packet_path;       // the packet's name as the tosser gave it
  std::string temp_packet_path;  // its name while the archiver runs
  bool bundle_existed = false;   // false: a new bundle, removed on undo
};

// The undo of the pack being done, held as BusyFlag holds the flag: taken
// before the archiver runs, committed when the request ended well, and
// undone on every other way out.
class PackUndo {
 public:
  explicit PackUndo(Log& log) : log_(log) {}
  ~PackUndo() { settle(); }
  PackUndo(const PackUndo&) = delete;
  PackUndo& operator=(const PackUndo&) = delete;

  // Writes the undo record of `destination` (a path without extension)
  // and, when the bundle exists, its snapshot (a copy: a hard link would
  // change with the bundle, since some archivers write into a linked file
  // in place). Returns 0, or after the log line "Can't copy file <bundle>
  // to <snapshot>: <reason>" (or "Can't write file <record>: <reason>") the
  // error number, with nothing of this call left behind.
  int prepare(const std::string& destination, const std::string& bundle_path,
              const std::string& packet_path,
              const std::string& temp_packet_path);

  // The request ended well: forgets the snapshot, then the record. The
  // packet's temporary file is the caller's to delete afterwards, so that a
  // crash in between leaves a packet to pack again, never a packet lost.
  void commit();

  // Undoes the pack unless it was committed or settled before: puts the
  // bundle back as it was (the snapshot over it, or a new bundle removed),
  // gives the packet its name back and removes the record. A packet that is
  // gone under both names was taken into the bundle by the archiver: the
  // bundle is then kept as it stands, after the log line "Kept <bundle>: the
  // archiver took <temp packet> into it". Returns true, or false after the
  // log line "Can't restore <bundle> from <snapshot>: <reason>"; the record
  // and the snapshot then stay for the next run.
  bool settle();

 private:
  Log& log_;
  UndoRecord record_;
  bool pending_ = false;  // prepared, and neither committed nor settled
};

enum class Leftover { None, Undone, Failed };

// Undoes what a run that stopped half-way left for `destination`: Undone,
// after the log line "Undid an unfinished request for <bundle>", when a
// record was there; None when there was none; Failed when it could not be
// undone (logged as by PackUndo::settle). Precondition: the destination's
// busy flag is held.
Leftover undo_leftover(Log& log, const std::string& destination);

}  // namespace packer
