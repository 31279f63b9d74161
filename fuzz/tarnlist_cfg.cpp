// Reading tarnlist.cfg, and the address parser on its own: the same input
// is read as the configuration file and parsed as one address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "badmsg/config.h"
#include "badmsg/exit_codes.h"
#include "badmsg/line_reader.h"
#include "badmsg/settings.h"
#include "common/ascii.h"
#include "fuzz/fuzz_support.h"

using fuzz_support::check;

namespace {

// Searches every window of word's length, so a word longer than the text is never found.
bool contains_ignoring_case(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (ascii::equal_ignoring_case(text.substr(i, word.size()), word))
      return true;
  return false;
}

// Two addresses are equal when all four fields are equal.
bool same_address(const badmsg::FtnAddress& a, const badmsg::FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node &&
         a.point == b.point;
}

// Always writes all four fields. For example, zone 2, net 5020, node 1, point 0 gives
// "2:5020/1.0", with every separator present.
std::string address_text(const badmsg::FtnAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) +
         "/" + std::to_string(address.node) + "." +
         std::to_string(address.point);
}

// A field is only set when its separator was read, and an address written
// out in full reads back as itself.
void check_address(std::string_view text) {
  badmsg::FtnAddress address = badmsg::parse_address(text);
  check(address.net == 0 || text.find(':') != std::string_view::npos,
        "a net without ':'");
  check(address.node == 0 || text.find('/') != std::string_view::npos,
        "a node without '/'");
  check(address.point == 0 || text.find('.') != std::string_view::npos,
        "a point without '.'");
  // Writing the parsed address in full and parsing it again must give the same four fields back.
  check(same_address(badmsg::parse_address(address_text(address)), address),
        "an address does not read back as itself");
}

// Reads the file through LineReader into WriterSettings, then checks that every setting it finds
// can be traced to its keyword in the input.
void check_config(const std::string& path, std::string_view input) {
  badmsg::LineReader reader;
  check(reader.open(path).ok(), "cannot open the configuration");
  badmsg::WriterSettings settings;
  int result = badmsg::read_config(reader, settings);
  // A plain file is always readable: only its lines decide.
  check(result == badmsg::kExitDone || result == badmsg::kExitBadConfig,
        "a result other than done or a wrong line");
  // These keyword checks only need the word to appear somewhere in the input, not on the line that
  // set the value.
  if (settings.lower_case)
    check(contains_ignoring_case(input, "OutFileLowerCase"),
          "lower case without its keyword");
  // An address whose fields are all zero counts as unset.
  if (settings.destination.zone != 0 || settings.destination.net != 0 ||
      settings.destination.node != 0 || settings.destination.point != 0)
    check(contains_ignoring_case(input, "Address"),
          "an address without its keyword");
  if (settings.bad_area_dir) {
    const std::string& dir = *settings.bad_area_dir;
    check(contains_ignoring_case(input, "BadArea"),
          "a directory without its keyword");
    check(dir.size() <= badmsg::kMaxBadAreaDir, "a directory too long");
    // The view is given length 4 so that the NUL is searched for too. Built from the literal
    // alone, the view would end at the NUL.
    check(
        dir.find_first_of(std::string_view("\r\n;\0", 4)) == std::string::npos,
        "a line end or comment in the directory");
    // The directory text is expected to begin after the blanks that follow the keyword.
    check(dir.empty() || !ascii::is_blank(dir.front()),
          "a directory that starts with a blank");
  }
  reader.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // read_config reports wrong lines on standard output.
  fuzz_support::silence_stdout();
  static const std::string path = fuzz_support::scratch_path("tarnlist.cfg");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz_support::write_file(path, input);
  // The same bytes are first read as the configuration file, then parsed as a single address text.
  check_config(path, input);
  check_address(input);
  return 0;
}
