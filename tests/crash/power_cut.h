// The power cut of the power-cut sweep. Programs run on a copy of an ext4
// image with the fault shim, which stops them (SIGSTOP) in place of their
// K-th file-changing call. While they stand still the journal commits,
// and the image is copied as it stands: what the disk holds if the power
// went now. The copy is then repaired as the next boot would repair it.
// The files of a sweep lie in one directory: the template image every
// point starts from, the image a point runs on, its copy, the mount point
// "mnt" and the shim's listing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/crash/ext4_image.h"

namespace crash {

// How the journal commits what the stopped program did so far.
enum class Commit {
  Forced,  // at once, as an fsync of any file of the file system forces it
  Timer,   // by the kernel's own timer, every 5 seconds: a plain wait of 6
};

struct Cut {
  Commit commit;
  // FAULT_SHIM_NOSYNC: the programs as they would be without their syncs.
  bool syncs_left_out;
  const char* tosser;  // FAULT_SHIM_APPEND, or nullptr
};

// A program run of the batch that is stopped: pelgrin's cron run, or one
// of several dunmoc runs.
struct ProgramRun {
  const char* program;
  std::vector<std::string> argv;
};

// What the runs did before the image was copied.
struct Taken {
  std::string failure;          // why the point could not be taken, or ""
  unsigned long calls = 0;      // counted calls, all of them when k = 0
  std::string call;             // the call stopped in place of
  std::vector<int> exit_codes;  // of the runs that ended before the stop
};

// Where the images of the sweep in `dir` are mounted: the programs run
// there, in the node's directory.
std::string mount_dir(const std::string& dir);

// Makes the template image in `dir` with `lay_out` run on its mounted file
// system, and unmounts it, so all of it is on the disk. Returns "" or what
// failed; `lay_out` may fail the test itself.
std::string make_template(
    const std::string& dir,
    const std::function<void(const std::string&)>& lay_out);

// Runs `runs` one after the other in the mount directory of a fresh copy
// of the template, the shim stopping them in place of counted call `k`
// (none when 0, and all of them run to the end), then lets the journal
// commit as `cut` says, copies the image to the cut image of `dir` while
// the stopped run stands still, and kills that run.
Taken take(const std::string& dir, unsigned long k, const Cut& cut,
           const std::vector<ProgramRun>& runs);

// Repairs the cut image of `dir` (e2fsck -fy, its output in `output`) and
// mounts it through `image`, as the next boot finds it: its busy flags made
// before that boot. Returns e2fsck's exit code, or -1 when the
// image could not be mounted, with why in `output`.
int bring_up(const std::string& dir, MountedImage& image, std::string& output);

// Removes the cut image of `dir`; `image` unmounted first. Returns "" or
// what failed.
std::string put_away(const std::string& dir, MountedImage& image);

}  // namespace crash
