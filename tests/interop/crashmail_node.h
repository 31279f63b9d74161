// A crashmail tosser of the tests: its crashmail.prefs, its directories in
// a node's directory, and running it under a time limit.
#pragma once

#include <string>
#include <vector>

namespace interop {

struct CrashmailArea {
  std::string tag;
  std::string dir;      // the *.msg directory, absolute
  std::string exports;  // the nodes of its EXPORT line, "" for none
};

struct CrashmailNode {
  std::string dir;                   // absolute: crashmail wants absolute paths
  std::string aka;                   // "2:5020/1"
  std::string inbound;               // where it tosses from
  std::vector<std::string> links;    // the nodes it exchanges mail with
  std::vector<CrashmailArea> areas;  // besides NETMAIL and BAD

  std::string prefs() const { return dir + "/crashmail.prefs"; }
  std::string outbound() const { return dir + "/cm-out"; }
  std::string bad_area() const { return dir + "/cm-bad"; }
  std::string unpack_dir() const { return dir + "/cm-unpack"; }
};

// Creates the node's directories (its inbound and each area's directory
// too) and writes its crashmail.prefs: *.msg areas, the first message of
// an area as high-water mark, zip for bundles, links without passwords.
// Fails the test when a directory cannot be made.
void write_prefs(const CrashmailNode& node);

// Runs "crashmail SETTINGS PREFS ARGS..." in the node's directory. Returns
// "" when it ended with exit code 0 within kPeerLimit, else what went
// wrong, with its output.
std::string crashmail(const std::string& program, const CrashmailNode& node,
                      const std::vector<std::string>& args);

}  // namespace interop
