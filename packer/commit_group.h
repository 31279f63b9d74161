// Requests made durable together. A request is only as safe as what the
// disk holds: after a power cut the file system keeps the renames and
// deletes it had journalled, but not always the data written before them.
// So a packet is deleted only once the bundle that holds it and the flow
// line that lists it are on the disk. Syncing that for every request would
// cost about as much as the archiver does; instead the requests of a group
// keep their packets under the temporary name, their destinations' busy
// flags and the undo record of each destination, until one sync of the
// file systems makes the whole group durable. Then the packets, snapshots
// and records go, and the flags are given back. A run that stops before
// that leaves what the next run needs to undo and redo every request of
// the group.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "packer/busy_flag.h"
#include "packer/log.h"
#include "packer/pack_undo.h"
#include "platform/file.h"

namespace packer {

// A destination (or a LOC request's source) that the group holds: its flag,
// the undo record of the group's first request there, and what the group's
// requests left to delete once durable.
struct HeldDestination {
  HeldDestination(Log& log, std::string base, BusyFlag flag)
      : base(std::move(base)), flag(std::move(flag)), undo(log) {}

  std::string base;
  // What a later request must share to join: its bundle word as given, its
  // letter case, and that it packs (a move is never joined).
  std::string bundle_word;
  int case_index = 0;
  bool packs = false;
  BusyFlag flag;
  PackUndo undo;
  // The requests done here: their packets' temporary files are deleted once
  // durable; should the group fail, their packets get their names back and
  // they are kept in the LeftFile.
  struct Done {
    std::vector<std::string> words;
    std::string packet_path;
    std::string temp_packet_path;  // empty for a move
  };
  std::vector<Done> done;
};

class CommitGroup {
 public:
  // `left_files` are the LeftFiles of both letter cases, where the requests
  // of a group that cannot be made durable are kept.
  CommitGroup(Log& log, const std::string* left_files)
      : log_(log), left_files_(left_files) {}
  ~CommitGroup() { commit(); }
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

  // The destination `base` when the group holds it, else nullptr.
  HeldDestination* find(const std::string& base);

  // Takes `flag` (which may hold nothing, for a LOC request) into the
  // group for `base`; the caller prepares its undo.
  HeldDestination& hold(const std::string& base, BusyFlag flag);

  // Gives `held` up after its request failed: undoes it and gives its flag
  // back. Returns false when the undo failed (see PackUndo::settle).
  bool release(HeldDestination& held);

  // A file that must be durable with the group: a bundle, a flow file, a
  // moved file, a side file. Named before it is written where it can be,
  // so that a write-back error met meanwhile is reported by the sync.
  void written(const std::string& path) { durable_.add(path); }

  // Makes the group durable, then deletes its packets, snapshots and
  // records and gives the flags back. When the sync fails the group is
  // undone instead, its requests kept in their LeftFiles, after the log
  // line "Can't sync <path>: <reason>". Returns false when a request could
  // not be kept that way.
  bool commit();

 private:
  Log& log_;
  const std::string* left_files_;
  std::list<HeldDestination> held_;
  platform::DurableSet durable_;
};

}  // namespace packer
