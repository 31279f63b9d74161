/*
 * Helpers for running real mail software. find_peer looks for an installed program in the usual
 * system directories, and free_ports asks the kernel for unused loopback TCP ports. wait_until
 * polls a condition until it holds or time runs out.
 */
#include "tests/interop/peers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace interop {

std::string find_peer(const std::string& name) {
  // Directories are tried in this order and the first executable file wins; an empty result means
  // the program is not installed.
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/",
                          "/usr/local/bin/", "/sbin/", "/bin/"}) {
    std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::vector<int> free_ports(int count) {
  // All sockets stay bound until every port is known, so the ports differ.
  std::vector<int> sockets;
  std::vector<int> ports;
  // On a failure the loop stops, and fewer ports than asked for come back.
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
      ADD_FAILURE() << "socket: " << std::strerror(errno);
      break;
    }
    sockets.push_back(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets bind pick an unused port, which getsockname then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
            0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) !=
            0) {
      ADD_FAILURE() << "no free port: " << std::strerror(errno);
      break;
    }
    ports.push_back(ntohs(address.sin_port));
  }
  for (int fd : sockets) ::close(fd);
  return ports;
}

bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // done is tested before the deadline, so a condition that is already true returns true even with
  // a zero limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace interop
