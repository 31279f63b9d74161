// Listing a bundle in a flow file whose bytes come from outside: the
// mailer, the sysop and other tools write there too.
//
// Input: the first line (up to the first LF) is a control byte and the
// bundle path; the rest is the flow file. Bit 0 of the control byte picks
// the flavour ("#" or "^"), bit 1 starts without a flow file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "fuzz/fuzz_support.h"
#include "packer/flow_file.h"
#include "packer/log.h"
#include "platform/file.h"

using fuzz_support::check;

namespace {

// Bundle names are file names: longer ones tell the scan nothing new.
constexpr std::size_t kMaxBundlePath = 200;

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The file without one final Ctrl-Z.
std::string_view without_final_ctrl_z(std::string_view file) {
  if (!file.empty() && file.back() == ascii::kCtrlZ) file.remove_suffix(1);
  return file;
}

// True when a line of `file`, read with every Ctrl-Z passed over, is any
// character but "~" and then exactly `bundle`.
bool lists(std::string_view file, std::string_view bundle) {
  std::string line;
  for (std::size_t i = 0; i <= file.size(); ++i) {
    if (i == file.size() || is_line_end(file[i])) {
      if (line.size() == bundle.size() + 1 && line[0] != '~' &&
          std::string_view(line).substr(1) == bundle)
        return true;
      line.clear();
    } else if (file[i] != ascii::kCtrlZ) {
      line.push_back(file[i]);
    }
  }
  return false;
}

// What the flow file holds after flow_append on `before`.
std::string expected_after(std::string_view before, char flavour,
                           std::string_view bundle) {
  std::string after(without_final_ctrl_z(before));
  if (lists(after, bundle)) return after;
  if (!after.empty() && !is_line_end(after.back())) after += "\r\n";
  after.push_back(flavour);
  after.append(bundle).append("\r\n");
  return after;
}

std::string append(packer::Log& log, const std::string& path, char flavour,
                   const std::string& bundle) {
  packer::FlowFile flow;
  check(packer::flow_open(log, flow, path), "cannot open the flow file");
  check(packer::flow_append(log, flow, flavour, bundle).ok(),
        "cannot append to the flow file");
  return fuzz_support::read_file(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // A failing flow file is logged on standard output.
  fuzz_support::silence_stdout();
  static const std::string path = fuzz_support::scratch_path("00010002.DLO");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t lf = input.find('\n');
  if (lf == std::string_view::npos || lf < 2 || lf - 1 > kMaxBundlePath)
    return 0;
  std::string bundle(input.substr(1, lf - 1));
  // A Ctrl-Z is no part of a line to the scan, so a bundle path holding
  // one could never be found listed.
  if (bundle.find_first_of(std::string_view("\r\0\x1a", 3)) !=
      std::string::npos)
    return 0;
  char flavour = (data[0] & 1) ? '^' : '#';
  std::string before;
  if (data[0] & 2) {
    platform::file_delete(path);
  } else {
    before = std::string(input.substr(lf + 1));
    fuzz_support::write_file(path, before);
  }

  packer::Log log;
  std::string after = append(log, path, flavour, bundle);
  check(after == expected_after(before, flavour, bundle),
        "the first append gives another file");
  // Beyond one final Ctrl-Z, the file only grows at its end.
  std::string_view kept = without_final_ctrl_z(before);
  check(after.compare(0, kept.size(), kept) == 0,
        "the first append changed what was there");

  // Once listed, the bundle is not listed again.
  std::string again = append(log, path, flavour, bundle);
  check(again == without_final_ctrl_z(after),
        "a second append changed more than a final Ctrl-Z");
  return 0;
}
