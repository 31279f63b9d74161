// Disk images for the power-cut sweep: an ext4 file system in a file, put
// on a loop device and mounted, and copied while mounted, which gives what
// the disk holds at that instant, as a power cut would leave it. Every
// program is started directly (the tools of e2fsprogs and util-linux) and
// bounded in time.
#pragma once

#include <string>

namespace crash {

// Why images cannot be made and mounted here ("not root", "no mkfs.ext4",
// "no free loop device: ..."), or "" when they can.
std::string images_unavailable();

// Makes the file `path` of 64 MiB, holes but for a fresh ext4 file system
// as mkfs.ext4 makes it by default. Returns "" or what failed.
std::string make_image(const std::string& path);

// Copies the image `from` to `to` as it stands, holes kept. Returns "" or
// what failed.
std::string copy_image(const std::string& from, const std::string& to);

// Checks and repairs the image `path` as the boot after a power cut would
// (e2fsck -fy: the journal replayed, every inode checked). Returns
// e2fsck's exit code: 0 clean, 1 or 2 repaired, 4 and above errors left or
// the check failed; its output goes to `output`.
int repair_image(const std::string& path, std::string& output);

// An image put on a loop device and mounted; the owner unmounts it and
// frees the device, also when a test fails half-way.
class MountedImage {
 public:
  MountedImage() = default;
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  // Puts the image `image` on a free loop device and mounts its ext4 file
  // system on the existing directory `dir`. Returns "" or what failed, and
  // then holds nothing. Precondition: this object holds no image.
  std::string mount(const std::string& image, const std::string& dir);

  // Unmounts the file system and frees the loop device. Returns "" or
  // what failed; the device is freed once nothing uses the file system
  // any more. Does nothing when nothing is mounted.
  std::string unmount();

 private:
  std::string device_;  // "/dev/loopN", or "" when nothing is held
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace crash
