/*
 * Reads a node directory after a crash sweep and says where each packet of a batch ended up.
 * read_node loads every regular file outside the tosser's directory, unpacks each zip with unzip
 * -p, and gathers the paths that flow files list and the packet words of the request files.
 * check_node then looks for each packet's exact bytes. A listed, cleanly unzipped bundle or a
 * listed move counts as delivery, a waiting file that is still requested counts as pending, any
 * other copy counts as stranded, and no copy counts as lost. It also collects leftover work files,
 * archiver temporaries and ErrorFile lines, and describe turns each nonempty kind into one line.
 */
#include "tests/crash/crash_check.h"

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/run.h"

namespace crash {

namespace {

namespace fs = std::filesystem;

// The names of the files that pelgrin makes while it works and must take
// back or remove: none may outlive the runs after a crash.
const char* const kWorkFileEndings[] = {
    ".snapshot", ".undo", ".taken", ".left", ".progress", ".PKT",
    ".pkt",      ".XQW",  ".xqw",   ".BSY",  ".bsy",
};

// The files the runs of a batch read their requests from.
const char* const kRequestFiles[] = {"hobrun.bat", "S", "s"};
// ErrorFile names in both cases; their lines are read like request lines.
const char* const kErrorFiles[] = {"E", "e"};

// Keys of files are paths relative to the node, with '/' separators, so flow-file lines compare
// with them directly.
struct Node {
  std::map<std::string, std::string> files;     // path in the node: bytes
  std::map<std::string, std::string> unpacked;  // zip: its entries' bytes
  std::set<std::string> sound_zips;             // unzip read them whole
  std::set<std::string> listed;                 // named by a flow file
  std::set<std::string> requested;  // packet words of the request lines
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The bytes of the file `path` of the node; empty when there is none.
const std::string& bytes_of(const Node& node, const std::string& path) {
  // Static, so the reference returned for a missing path stays valid.
  static const std::string kNone;
  auto found = node.files.find(path);
  return found != node.files.end() ? found->second : kNone;
}

// Splits on '\n', drops one trailing '\r', and skips empty lines: "a\r\n\r\nb" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The packet word of a request line: its second word.
std::string packet_word(const std::string& line) {
  std::istringstream words(line);
  std::string command, packet;
  // "p pkts/p1 out/a out/a.SA0 #" gives "pkts/p1"; a line of one word gives "".
  words >> command >> packet;
  return packet;
}

bool is_flow_file(const std::string& path) {
  return ends_with(path, ".DLO") || ends_with(path, ".dlo");
}

Node read_node(const std::string& dir) {
  Node node;
  // Static, so the tool's path is looked up once for all calls.
  static const std::string unzip = testing_support::tool_path("unzip");
  for (auto it = fs::recursive_directory_iterator(dir);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == kTosserDir) {
      // Files under the tosser's directory are not yet part of the node, so neither they nor
      // anything below them is read.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::string path = fs::relative(it->path(), dir).generic_string();
    std::string bytes = testing_support::read_file(it->path().string());
    node.files[path] = bytes;
    // Any file that starts with a zip's local-header signature is unpacked; -p writes the bytes of
    // all its entries to stdout. A nonzero exit keeps the zip out of sound_zips, but its output is
    // still searched.
    if (bytes.compare(0, 4, "PK\x03\x04") == 0) {
      testing_support::RunResult entries =
          testing_support::run(unzip, {"unzip", "-p", path}, dir);
      node.unpacked[path] = entries.out;
      if (entries.exit_code == 0) node.sound_zips.insert(path);
    }
    if (is_flow_file(path))
      for (const std::string& line : lines_of(bytes))
        if (line[0] != '~') node.listed.insert(line.substr(1));
  }
  for (const char* name : kRequestFiles)
    for (const std::string& line : lines_of(bytes_of(node, name)))
      node.requested.insert(packet_word(line));
  return node;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += " " + item;
  return text;
}

}  // namespace

NodeCheck check_node(const Batch& batch, const std::string& dir) {
  NodeCheck check;
  Node node = read_node(dir);
  std::set<std::string> delivered_words;
  for (const Packet& packet : batch.packets) {
    // A tosser packet whose .pkt is still waiting was never written into the node, so it is
    // neither delivered nor lost.
    if (packet.tosser_line != nullptr &&
        testing_support::exists(dir + "/" + kTosserDir + "/" + packet.name +
                                ".pkt"))
      continue;
    const std::string bytes = packet_bytes(packet);
    int delivered = 0;
    std::vector<std::string> where;
    for (const auto& [zip, entries] : node.unpacked) {
      if (entries.find(bytes) == std::string::npos) continue;
      // Only a bundle that unzipped cleanly and that a flow file lists counts as delivery; any
      // other zip holding the bytes is noted as a place where they sit.
      if (node.sound_zips.count(zip) != 0 && node.listed.count(zip) != 0)
        ++delivered;
      else
        where.push_back(zip);
    }
    // A moved packet counts when moved_to holds exactly its bytes; MoveOnly also needs a flow file
    // to list it, Loc does not.
    if (packet.way != Way::Pack && bytes_of(node, packet.moved_to) == bytes &&
        (packet.way == Way::Loc || node.listed.count(packet.moved_to) != 0))
      ++delivered;
    bool pending = bytes_of(node, packet.waiting) == bytes &&
                   node.requested.count(packet.word) != 0;
    // Two deliveries, or one delivery while the request is still pending, make a duplicate, which
    // sound() tolerates.
    if (delivered > 1 || (delivered == 1 && pending))
      check.duplicates.push_back(packet.name);
    if (delivered > 0) delivered_words.insert(packet.word);
    // Only a packet that is neither delivered nor pending is looked for elsewhere; where may
    // already name zips that did not count.
    if (delivered > 0 || pending) continue;
    for (const auto& [path, file_bytes] : node.files)
      if (file_bytes == bytes) where.push_back(path);
    if (where.empty())
      check.lost.push_back(packet.name);
    else
      check.stranded.push_back(packet.name + std::string(" at") +
                               joined(where));
  }
  for (const auto& [path, bytes] : node.files) {
    for (const char* ending : kWorkFileEndings)
      if (ends_with(path, ending)) check.leftovers.push_back(path);
    std::string name = fs::path(path).filename().string();
    // Archiver temporaries are names starting "zi" that have no dot.
    if (name.compare(0, 2, "zi") == 0 && name.find('.') == std::string::npos)
      check.archiver_temps.push_back(path);
  }
  // A line whose packet was delivered is one the killed run had done.
  for (const char* name : kErrorFiles)
    for (const std::string& line : lines_of(bytes_of(node, name))) {
      bool done = delivered_words.count(packet_word(line)) != 0;
      check.error_lines.push_back(std::string(name) + ": " + line +
                                  (done ? "(done before)" : ""));
    }
  return check;
}

std::vector<std::string> describe(const NodeCheck& check) {
  std::vector<std::string> found;
  auto add = [&found](const char* kind, const std::vector<std::string>& items) {
    // The parentheses build a std::string before kind is added; joined starts with a space, giving
    // "lost: p1 p2".
    if (!items.empty()) found.push_back(kind + (":" + joined(items)));
  };
  add("lost", check.lost);
  add("stranded", check.stranded);
  add("leftovers", check.leftovers);
  add("ErrorFile", check.error_lines);
  add("duplicates", check.duplicates);
  add("archiver temporaries", check.archiver_temps);
  return found;
}

}  // namespace crash
