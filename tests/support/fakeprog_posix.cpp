/*
 * Answers fakeprog's OS questions on Linux through /proc and plain POSIX calls; the handle check
 * has no POSIX counterpart and fails, and stopping needs no setup.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/fakeprog_os.h"

namespace fakeprog {

bool write_descriptors(const std::string& path) {
  // The descriptors this process holds, as the kernel lists them. The
  // descriptor that reads the listing is left out: it was not inherited.
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  int own = ::dirfd(dir);
  // Skips "." and ".."; the kernel lists descriptors in no set order, hence the sort below.
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int fd : fds) out << fd << "\n";
  return out.good();
}

bool write_handle_check(const std::string&) { return false; }

bool write_signal_lines(const std::string& path) {
  std::ifstream status("/proc/self/status");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
      out << line << "\n";
  // Also false when /proc/self/status could not be read to its end, as when it did not open, since
  // getline then fails before end of file.
  return status.eof() && out.good();
}

bool print_line(const std::string& text) {
  std::string line = text + "\n";
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
         std::fflush(stdout) == 0;
}

bool fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  static const char zeros[4096] = {};
  std::size_t chunk = sizeof zeros;
  // Halves the chunk at each ENOSPC, 4096, 2048, down to 1, then 0 ends the loop; so true means a
  // one-byte write was refused, while any other error breaks with chunk nonzero.
  while (chunk > 0) {
    if (::write(fd, zeros, chunk) < 0) {
      if (errno != ENOSPC) break;
      chunk /= 2;
    }
  }
  return ::close(fd) == 0 && chunk == 0;
}

void stop_as_the_system_does() {}

bool kill_parent() { return ::kill(::getppid(), SIGKILL) == 0; }

// Returns when signal N is caught or ignored.
void end_by_signal(int signal_number) { std::raise(signal_number); }

}  // namespace fakeprog
