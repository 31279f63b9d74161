// What a node holds after a killed run and the runs that followed it: for
// each packet, whether it is delivered, pending, stranded or lost, and what
// the runs left that no run should leave.
#pragma once

#include <string>
#include <vector>

#include "tests/crash/crash_batches.h"

namespace crash {

struct NodeCheck {
  // Packets whose bytes are nowhere.
  std::vector<std::string> lost;
  // Packets whose bytes are somewhere no run will send them from, with
  // where: "p1 at pkts/p1.PKT".
  std::vector<std::string> stranded;
  // Work files of pelgrin left behind: snapshots, undo records, taken and
  // placed batch files, temporary packets and busy flags.
  std::vector<std::string> leftovers;
  // Lines of the ErrorFiles: every request of the batches is sound, so
  // each came from what a killed run left. "(done before)" marks a line
  // whose packet is delivered: a request the killed run had done.
  std::vector<std::string> error_lines;
  // Packets delivered twice, or delivered and still pending: tolerated.
  std::vector<std::string> duplicates;
  // The archiver's temporary files in the outbound, named apart: "zi*".
  std::vector<std::string> archiver_temps;

  bool sound() const {
    return lost.empty() && stranded.empty() && leftovers.empty() &&
           error_lines.empty();
  }
};

// Looks at the node in `dir` after a run of `batch`. A packet the tosser
// did not write before the run ended (its file is still in the tosser's
// directory) is no packet of the node.
NodeCheck check_node(const Batch& batch, const std::string& dir);

// The findings, one kind an entry: "lost: p1 p2".
std::vector<std::string> describe(const NodeCheck& check);

}  // namespace crash
