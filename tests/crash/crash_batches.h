// The batches that the crash sweep kills pelgrin in: the node as a tosser
// and earlier runs left it, what a mailer holds, and what a tosser writes
// while the run goes on.
#pragma once

#include <string>
#include <vector>

namespace crash {

// How a packet reaches its destination.
enum class Way {
  Pack,      // into a zip bundle that a flow file lists
  MoveOnly,  // moved to `moved_to`, which a flow file lists
  Loc,       // moved to `moved_to`, with no flow file
};

struct Packet {
  const char* name;     // "p1"; its bytes hold the name, and so do the
                        // tosser's files for it
  const char* waiting;  // where it waits for its request: "pkts/p1.OUT"
  const char* word;     // its request's packet word: "pkts/p1"
  Way way;
  const char* moved_to;     // MoveOnly and Loc: where it is delivered
  const char* tosser_line;  // the request a tosser writes during the run,
                            // nullptr: it is in the batch file, or was done
                            // by an earlier run
};

struct Batch {
  const char* name;
  // Requests done by a clean run before: the bundles that exist, with
  // their packets delivered already.
  std::vector<const char*> earlier;
  std::vector<const char*> lines;  // hobrun.bat
  std::vector<Packet> packets;     // every packet of `earlier`, `lines`
                                   // and the tosser's
  const char* busy_flag;  // held by a mailer during the killed run, given
                          // back before the next runs; nullptr: none
  // The tosser's writes, in FAULT_SHIM_APPEND's syntax. Its files are
  // tosser/NAME.pkt (the packet) and tosser/NAME.line (the request line).
  const char* tosser;
};

const std::vector<Batch>& batches();

// Lays out in the existing directory `dir` the node before the run of
// `batch`: the packets, the bundles of the earlier runs (made by a clean
// run of the built pelgrin), the batch file, the tosser's files and the
// mailer's flag. Fails the test on error.
void lay_out(const Batch& batch, const std::string& dir);

// The bytes of a packet: its name and enough around it that no packet's
// bytes hold another's.
std::string packet_bytes(const Packet& packet);

// The directory that holds the tosser's files.
extern const char kTosserDir[];

}  // namespace crash
