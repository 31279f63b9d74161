/*
 * Runs the e2fsprogs and util-linux tools as child processes for the crash tests, each through
 * tool() with a 60-second limit. images_unavailable checks for root, for every tool and for a free
 * loop device. make_image, copy_image and repair_image each wrap one tool. MountedImage::mount
 * attaches an image to a loop device and then mounts it, keeping the device and directory so that
 * unmount, also called by the destructor, can undo both in reverse order. Failures come back as
 * text, and "" means success.
 */
#include "tests/crash/ext4_image.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "tests/support/run.h"

namespace crash {

namespace {

// 64u << 20 is 64 × 1048576 bytes, i.e. 64 MiB.
constexpr std::uintmax_t kImageSize = 64u << 20;

// A watchdog for a tool that hangs on a device, never a measure.
constexpr std::chrono::seconds kToolLimit{60};

const char* const kTools[] = {"mkfs.ext4", "e2fsck", "losetup",
                              "mount",     "umount", "cp"};

testing_support::RunResult tool(const std::string& name,
                                const std::vector<std::string>& args) {
  // argv[0] is the bare tool name, while the program actually started is the path resolved by
  // tool_path.
  std::vector<std::string> argv = {name};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::run_bounded(testing_support::tool_path(name), argv,
                                      kToolLimit);
}

// "" when `run` of `name` ended with 0, else what it said.
std::string failure(const std::string& name,
                    const testing_support::RunResult& run) {
  if (run.exit_code == 0) return "";
  return name + " ended with " + std::to_string(run.exit_code) +
         (run.timed_out ? " (timed out)" : "") + ": " + run.out + run.err;
}

}  // namespace

std::string images_unavailable() {
  if (::geteuid() != 0) return "not root";
  // A tool_path result equal to the bare name is taken to mean the tool was not found.
  for (const char* name : kTools)
    if (testing_support::tool_path(name) == name)
      return std::string("no ") + name;
  // Prints the first free device, attaching nothing.
  testing_support::RunResult free_device = tool("losetup", {"--find"});
  if (free_device.exit_code != 0)
    return "no free loop device: " + free_device.out + free_device.err;
  return "";
}

std::string make_image(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  { std::ofstream(path, std::ios::binary); }
  std::filesystem::resize_file(path, kImageSize, error);
  if (error) return "cannot make " + path + ": " + error.message();
  return failure("mkfs.ext4", tool("mkfs.ext4", {"-q", path}));
}

std::string copy_image(const std::string& from, const std::string& to) {
  return failure("cp", tool("cp", {"--sparse=always", from, to}));
}

int repair_image(const std::string& path, std::string& output) {
  // -f forces a full check even on a clean file system, and -y answers yes to every repair.
  testing_support::RunResult run = tool("e2fsck", {"-fy", path});
  output = run.out + run.err;
  return run.exit_code;
}

MountedImage::~MountedImage() { unmount(); }

std::string MountedImage::mount(const std::string& image,
                                const std::string& dir) {
  testing_support::RunResult attach =
      tool("losetup", {"--find", "--show", image});
  if (attach.exit_code != 0) return failure("losetup", attach);
  // --show prints the device followed by a newline, so "/dev/loop3\n" keeps "/dev/loop3".
  device_ = attach.out.substr(0, attach.out.find('\n'));
  dir_ = dir;
  testing_support::RunResult mounted =
      tool("mount", {"-t", "ext4", device_, dir_});
  if (mounted.exit_code != 0) {
    std::string why = failure("mount", mounted);
    // mounted_ is still false here, so this only detaches the device.
    unmount();
    return why;
  }
  mounted_ = true;
  return "";
}

std::string MountedImage::unmount() {
  std::string why;
  if (mounted_) {
    why = failure("umount", tool("umount", {dir_}));
    // A file system still in use goes out of sight at once and is let go
    // when its last user ends, so that the device still comes free.
    if (!why.empty()) tool("umount", {"--lazy", dir_});
    mounted_ = false;
  }
  if (!device_.empty()) {
    std::string detach = failure("losetup", tool("losetup", {"-d", device_}));
    // An umount failure takes precedence, and a detach failure is reported only when umount
    // succeeded.
    if (why.empty()) why = detach;
    device_.clear();
  }
  return why;
}

}  // namespace crash
