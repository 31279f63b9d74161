/*
 * Sets up binkd nodes for the interop tests: their directories and binkd.cfg, a background binkd
 * -s that answers calls, and a bounded binkd -p poll. Each step reports trouble as a returned
 * string with the node's log appended, or, for make_node, as a nonfatal test failure. write_config
 * must run before start or poll, since both read node.config().
 */
#include "tests/interop/binkd_node.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/interop/peers.h"
#include "tests/support/files.h"

namespace interop {

namespace {

std::string log_text(const BinkdNode& node) {
  return "\n--- " + node.log() + ":\n" + testing_support::read_file(node.log());
}

}  // namespace

BinkdNode make_node(const std::string& dir, const std::string& address,
                    int port) {
  BinkdNode node{address, dir, port};
  std::error_code error;
  for (const std::string& d : {node.outbound(), node.inbound(), node.partial()})
    if (!std::filesystem::create_directories(d, error) || error)
      ADD_FAILURE() << "cannot create " << d << ": " << error.message();
  return node;
}

void write_config(const BinkdNode& node, const BinkdNode& peer,
                  const std::string& extra) {
  std::string text;
  auto line = [&text](const std::string& words) { text += words + "\n"; };
  line("domain fidonet " + node.outbound() + " 2");
  line("address " + node.address + "@fidonet");
  line("sysname \"Node " + node.address + "\"");
  line("sysop \"Sysop\"");
  line("location \"Loopback\"");
  line("nodeinfo 115200,TCP,BINKP");
  line("log " + node.log());
  line("loglevel 6");
  line("inbound " + node.inbound());
  // The link has no password, so unsecured sessions also put their files in inbound().
  line("inbound-nonsecure " + node.inbound());
  line("temp-inbound " + node.partial());
  line("iport " + std::to_string(node.port));
  line("listen 127.0.0.1");
  line("timeout 2m");
  line("connect-timeout 1m");
  line("node " + peer.address +
       "@fidonet 127.0.0.1:" + std::to_string(peer.port) + " -");
  testing_support::write_file(node.config(), text + extra);
}

std::string BinkdServer::start(const std::string& binkd,
                               const BinkdNode& node) {
  std::string failure = process_.start(binkd, {"binkd", "-s", node.config()},
                                       node.dir, node.dir + "/server.out");
  if (!failure.empty()) return failure;
  const std::string listening =
      "listen on 127.0.0.1:" + std::to_string(node.port);
  bool ended = false;
  // The check also returns true once binkd has ended, so a binkd that exits early ends the wait
  // instead of waiting for a line that never comes.
  bool listens = wait_until([&] {
    int ignored = 0;
    if (process_.wait(std::chrono::milliseconds(0), ignored)) ended = true;
    return ended || testing_support::read_file(node.log()).find(listening) !=
                        std::string::npos;
  });
  // ended is tested first because an ended binkd also satisfied the check above.
  if (ended) return "binkd -s ended at once" + log_text(node);
  if (!listens) return "binkd -s does not listen" + log_text(node);
  return "";
}

std::string poll(const std::string& binkd, const BinkdNode& node,
                 const BinkdNode& peer) {
  testing_support::PeerRun run = testing_support::run_peer(
      binkd, {"binkd", "-p", "-P", peer.address, node.config()}, node.dir,
      node.dir + "/poll.out", kPeerLimit);
  if (!run.failure.empty()) return run.failure;
  // A timed-out run is reported before its exit code is looked at.
  if (run.timed_out)
    return "binkd -p still ran after the limit" + log_text(node);
  if (run.exit_code != 0)
    return "binkd -p ended with " + std::to_string(run.exit_code) + ": " +
           run.output + log_text(node);
  return "";
}

}  // namespace interop
