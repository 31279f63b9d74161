#include "badmsg/settings.h"

#include "badmsg/config.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace badmsg {

const char* const kMessageExtension[2] = {"MSG", "msg"};

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The tag as the tosser writes it: a double quote at either end is dropped.
std::string strip_quotes(std::string_view arg) {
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

ArgumentsResult read_arguments(const std::vector<std::string>& args,
                               WriterSettings& settings) {
  if (args.size() <= 1) return ArgumentsResult::Usage;
  bool origin_read = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      if (!origin_read) {
        settings.origin = parse_address(arg);
        origin_read = true;
      } else {
        settings.area_tag = strip_quotes(arg);
      }
      continue;
    }
    char letter = arg.size() > 1 ? arg[1] : '\0';
    if (letter == 'c' || letter == 'C') {
      settings.config_path = arg.substr(2);
    } else if (letter == 'd' || letter == 'D') {
      settings.clean = true;
    } else if (letter == '?' || equal_ignoring_case(arg, "--help")) {
      return ArgumentsResult::Usage;
    }
    // Any other switch is not ours to complain about.
  }
  return ArgumentsResult::Run;
}

std::string scan_pattern(const WriterSettings& settings) {
  std::string pattern = *settings.bad_area_dir;
  pattern.push_back(platform::kPathSeparator);
  pattern.append("*.").append(kMessageExtension[settings.lower_case ? 1 : 0]);
  return pattern;
}

}  // namespace badmsg
