#include "packer/commit_group.h"

#include <utility>

namespace packer {

HeldDestination* CommitGroup::find(const std::string& base) {
  for (HeldDestination& held : held_)
    if (held.base == base) return &held;
  return nullptr;
}

HeldDestination& CommitGroup::hold(const std::string& base, BusyFlag flag) {
  return held_.emplace_back(log_, base, std::move(flag));
}

bool CommitGroup::release(HeldDestination& held) {
  bool undone = held.undo.settle();
  for (auto it = held_.begin(); it != held_.end(); ++it)
    if (&*it == &held) {
      held_.erase(it);
      break;
    }
  return undone;
}

bool CommitGroup::commit() {
  if (held_.empty() && durable_.empty()) return true;
  std::string failed_path;
  platform::Status error = durable_.sync(failed_path);
  bool kept = true;
  if (!error.ok()) {
    // Not on the disk, the requests are not done: each destination goes
    // back to what it was, and its requests to the LeftFile.
    log_msg(log_, "Can't sync ", failed_path, ": ",
            platform::error_text(error));
    for (HeldDestination& held : held_) {
      if (!held.undo.settle()) kept = false;
      for (const HeldDestination::Done& done : held.done) {
        if (!done.temp_packet_path.empty() &&
            !platform::file_exists(done.packet_path))
          platform::file_rename_noreplace(done.temp_packet_path,
                                          done.packet_path);
        if (!append_batch_line(log_, done.words, left_files_[held.case_index]))
          kept = false;
      }
    }
  } else {
    for (HeldDestination& held : held_) {
      held.undo.commit();
      // The archiver may have removed a packet itself already.
      for (const HeldDestination::Done& done : held.done)
        if (!done.temp_packet_path.empty())
          platform::file_delete(done.temp_packet_path);
    }
  }
  held_.clear();
  return kept;
}

}  // namespace packer
