/*
 * Fills WriterSettings from the command line and builds the paths dunmoc uses. read_arguments
 * takes positional arguments and switches left to right. path_in_bad_area joins the BadArea
 * directory, the separator and a name, and both scan_pattern and the message file names are built
 * with it. message_extension picks one letter case, which the scan and new files then share.
 */
#include "badmsg/settings.h"

#include <cstddef>
#include <string_view>

#include "badmsg/ftn_address.h"
#include "common/ascii.h"
#include "common/version.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace badmsg {

namespace {

// A switch is "-" and its letter; -c carries its value right after them.
constexpr std::size_t kSwitchLength = 2;

// The tag as the tosser writes it: a double quote at either end is dropped.
std::string strip_quotes(std::string_view arg) {
  // A tag given as "ECHO" with its quotes becomes ECHO; a lone quote gives an empty tag, because
  // the second check then sees an empty view.
  if (!arg.empty() && arg.front() == '"') arg.remove_prefix(1);
  if (!arg.empty() && arg.back() == '"') arg.remove_suffix(1);
  return std::string(arg);
}

}  // namespace

void print_usage() {
  platform::text_stdout().write(
      "\n\nSmall utility writing 'Bad message' for orvane\n"
      "Usage:\n"
      "dunmoc [Flickets] addresse areatag\n"
      "\nFlickets:\n"
      "-ctarnlist.cfg\t- override tarnlist.cfg file\n"
      "-d\t\t- Clean previously created messages\n"
      "--help -?\t- this help\n");
}

void print_version() {
  platform::text_stdout().write(std::string("dunmoc ") + nodetools::kVersion +
                                "\n");
}

ArgumentsResult read_arguments(const std::vector<std::string>& args,
                               WriterSettings& settings) {
  if (args.size() <= 1) return ArgumentsResult::Usage;
  bool origin_read = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument counts as positional, so it can become the origin 0:0/0.0 or an empty area
    // tag.
    if (arg.empty() || arg[0] != '-') {
      if (!origin_read) {
        settings.origin = parse_address(arg);
        origin_read = true;
      } else {
        settings.area_tag = strip_quotes(arg);
      }
      continue;
    }
    // Switch letters are taken in either case.
    char letter = arg.size() > 1 ? ascii::to_lower(arg[1]) : '\0';
    if (letter == 'c') {
      // "-cother.cfg" gives "other.cfg"; "-c" alone gives an empty path.
      settings.config_path = arg.substr(kSwitchLength);
    } else if (letter == 'd') {
      settings.clean = true;
    } else if (letter == '?' || ascii::equal_ignoring_case(arg, "--help")) {
      return ArgumentsResult::Usage;
    }
    // Any other switch is not ours to complain about.
  }
  return ArgumentsResult::Run;
}

const char* message_extension(const WriterSettings& settings) {
  return settings.lower_case ? "msg" : "MSG";
}

std::string path_in_bad_area(const WriterSettings& settings,
                             std::string_view name) {
  // An unset directory gives an empty string here, so the path then begins with the separator.
  std::string path = settings.bad_area_dir.value_or("");
  path.push_back(platform::kPathSeparator);
  path.append(name);
  return path;
}

std::string scan_pattern(const WriterSettings& settings) {
  return path_in_bad_area(settings,
                          std::string("*.") + message_extension(settings));
}

}  // namespace badmsg
