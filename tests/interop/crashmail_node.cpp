/*
 * Sets up and runs a crashmail tosser for the interop tests. write_prefs creates a node's
 * directories and builds its crashmail.prefs line by line from the node's address, links and
 * areas. crashmail then runs the program with SETTINGS pointing at that file and folds the run's
 * outcome into one string. write_prefs must come first, since every run reads the prefs file it
 * wrote.
 */
#include "tests/interop/crashmail_node.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/interop/peers.h"
#include "tests/support/files.h"
#include "tests/support/peer_process.h"

namespace interop {

namespace {

// Creates the whole path; a failure marks the test failed but lets it go on, so later steps still
// report their own errors.
void make_dir(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    ADD_FAILURE() << "cannot create " << dir << ": " << error.message();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

void write_prefs(const CrashmailNode& node) {
  // The fixed directories must exist before crashmail runs; each area's directory is made in the
  // area loop below.
  for (const std::string& d :
       {node.inbound, node.outbound(), node.bad_area(), node.unpack_dir(),
        node.dir + "/cm-newpkt", node.dir + "/cm-netmail"})
    make_dir(d);
  std::string prefs;
  auto line = [&prefs](const std::string& words) { prefs += words + "\n"; };
  line("SYSOP \"Sysop\"");
  line("LOGFILE " + quoted(node.dir + "/crashmail.log"));
  line("LOGLEVEL 5");
  line("DUPEFILE " + quoted(node.dir + "/crashmail.dupes") + " 200");
  line("DUPEMODE BAD");
  line("INBOUND " + quoted(node.inbound));
  line("OUTBOUND " + quoted(node.outbound()));
  line("TEMPDIR " + quoted(node.unpack_dir()));
  line("CREATEPKTDIR " + quoted(node.dir + "/cm-newpkt"));
  // Packets go to the same directory as OUTBOUND, so a caller that reads outbound() finds them
  // there.
  line("PACKETDIR " + quoted(node.outbound()));
  line("STATSFILE " + quoted(node.dir + "/crashmail.stats"));
  line("DEFAULTZONE 2");
  line("MSG_HIGHWATER");
  line(
      "PACKER \"ZIP\" \"/usr/bin/zip -j -q %a %f\" "
      "\"/usr/bin/unzip -j -o -q %a\" \"PK\"");
  line("AKA " + node.aka);
  line("DOMAIN \"fidonet\"");
  for (const std::string& link : node.links)
    line("NODE " + link + " \"\" \"\"");
  line("NETMAIL \"NETMAIL\" " + node.aka + " MSG " +
       quoted(node.dir + "/cm-netmail"));
  line("AREA \"BAD\" " + node.aka + " MSG " + quoted(node.bad_area()));
  for (const CrashmailArea& area : node.areas) {
    make_dir(area.dir);
    line("AREA " + quoted(area.tag) + " " + node.aka + " MSG " +
         quoted(area.dir));
    // An area without exports gets no EXPORT line at all.
    if (!area.exports.empty()) line("EXPORT " + area.exports);
  }
  testing_support::write_file(node.prefs(), prefs);
}

std::string crashmail(const std::string& program, const CrashmailNode& node,
                      const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"crashmail", "SETTINGS", node.prefs()};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::PeerRun run = testing_support::run_peer(
      program, argv, node.dir, node.dir + "/crashmail.out", kPeerLimit);
  // The checks run in this order, so a launch failure wins over a timeout and a timeout wins over
  // the exit code; only a run that passes all three yields an empty string.
  if (!run.failure.empty()) return run.failure;
  if (run.timed_out)
    return "crashmail still ran after the limit:\n" + run.output;
  if (run.exit_code != 0)
    return "crashmail ended with " + std::to_string(run.exit_code) + ":\n" +
           run.output;
  return "";
}

}  // namespace interop
