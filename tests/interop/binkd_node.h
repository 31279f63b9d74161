// A binkd node of the tests: a directory with its outbound, inbound and
// configuration, its address, and the port it listens on at 127.0.0.1.
#pragma once

#include <string>

#include "tests/support/peer_process.h"

namespace interop {

struct BinkdNode {
  std::string address;  // "2:5020/1"
  std::string dir;      // absolute; binkd and pelgrin run here, so a
                        // relative flow-file line names a file under it
  int port = 0;

  std::string outbound() const { return dir + "/out"; }
  std::string inbound() const { return dir + "/in"; }
  std::string partial() const { return dir + "/partial"; }
  std::string config() const { return dir + "/binkd.cfg"; }
  std::string log() const { return dir + "/binkd.log"; }
};

// A node in `dir`, created with its outbound, inbound and the directory
// of files being received. Fails the test when they cannot be made.
BinkdNode make_node(const std::string& dir, const std::string& address,
                    int port);

// Writes the node's binkd.cfg: its address in zone 2 of the domain
// fidonet, its outbound, inbound and log in its directory, listening on
// 127.0.0.1 at its port, with `peer` as its one link (no password), and
// the `extra` lines at the end.
void write_config(const BinkdNode& node, const BinkdNode& peer,
                  const std::string& extra = "");

// binkd answering calls for a node, in the background (binkd -s).
class BinkdServer {
 public:
  // Starts it in the node's directory and waits until its log says that
  // it listens. Returns "", or why it does not listen, with its log.
  std::string start(const std::string& binkd, const BinkdNode& node);

  // Ends it, with every session it has open; the sessions give their busy
  // flags back on the way out. Returns true when SIGTERM was enough.
  bool stop() { return process_.stop(); }

 private:
  testing_support::PeerProcess process_;
};

// One poll of `peer` by `node`: "binkd -p -P PEER binkd.cfg" in the node's
// directory, which calls the peer, sends and receives what is waiting and
// quits. Returns "" when it ended with exit code 0 within kPeerLimit, else
// what went wrong, with the node's log.
std::string poll(const std::string& binkd, const BinkdNode& node,
                 const BinkdNode& peer);

}  // namespace interop
