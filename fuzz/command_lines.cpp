// Both programs' command lines. The input, split at NUL bytes, is the
// argument vector after the program name: pelgrin gets "pelgrin" and a
// batch argument in front, dunmoc the program name alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "badmsg/settings.h"
#include "common/ascii.h"
#include "fuzz/fuzz_support.h"
#include "packer/settings.h"

using fuzz_support::check;

namespace {

// Splits at every NUL, keeping empty pieces: "a\0\0b" gives {"a", "", "b"}, and empty input gives
// one empty argument, since find returns npos and substr(0, npos) takes the whole remaining text.
std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> args;
  for (;;) {
    std::size_t nul = text.find('\0');
    args.emplace_back(text.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    text.remove_prefix(nul + 1);
  }
}

// True when `value` is some argument, or some argument after its switch
// letter: where every parameter of a switch comes from.
bool from_arguments(const std::vector<std::string>& args,
                    const std::string& value) {
  // The size check comes first because compare throws std::out_of_range when its start position
  // passes the string's end, as 2 does for a one-character argument. Any two leading characters
  // are skipped, not only a dash and a letter, so "-cfoo.cfg" and "xyfoo.cfg" both yield
  // "foo.cfg".
  for (const std::string& arg : args)
    if (arg == value ||
        (arg.size() >= 2 && arg.compare(2, arg.npos, value) == 0))
      return true;
  return false;
}

// Only the argument's letter is lowered, so callers pass a lowercase letter; "-R" and "-r" both
// count for 'r'.
bool has_switch(const std::vector<std::string>& args, char letter) {
  for (const std::string& arg : args)
    if (arg.size() >= 2 && arg[0] == '-' && ascii::to_lower(arg[1]) == letter)
      return true;
  return false;
}

// `args` is taken by value, so inserting "pelgrin" and "@b" leaves the caller's vector as it was
// for check_writer. `switches` drops those two words, so "@b" can never count as the source of a
// value.
void check_packer(std::vector<std::string> args) {
  args.insert(args.begin(), {"pelgrin", "@b"});
  packer::PackerSettings settings;
  const packer::PackerSettings defaults;
  packer::parse_switches(args, settings);
  const std::vector<std::string> switches(args.begin() + 2, args.end());
  // A setting passes when it kept its default or matches some switch argument.
  auto kept_or_given = [&](const std::string& value, const std::string& old) {
    return value == old || from_arguments(switches, value);
  };
  check(kept_or_given(settings.config_path, defaults.config_path),
        "a configuration path from nowhere");
  check(kept_or_given(settings.move_command, defaults.move_command),
        "a move command from nowhere");
  check(!settings.log_path || from_arguments(switches, *settings.log_path),
        "a log path from nowhere");
  check(!settings.archiver_dir ||
            from_arguments(switches, *settings.archiver_dir),
        "an archiver directory from nowhere");
  // Being given an archiver directory and skipping the PATH search must go together: either both
  // or neither.
  check(settings.no_path_search == settings.archiver_dir.has_value(),
        "-p sets the directory and the PATH search apart");
  for (int i = 0; i < 2; ++i) {
    check(kept_or_given(settings.left_file[i], defaults.left_file[i]),
          "a LeftFile from nowhere");
    check(kept_or_given(settings.error_file[i], defaults.error_file[i]),
          "an ErrorFile from nowhere");
  }
  check(!settings.rename_left_on_exit || has_switch(switches, 'r'),
        "-r set without -r");
  // A flag age needs a -b switch and must be above zero: "-b0" may not leave zero minutes behind.
  check(!settings.stale_flag_minutes ||
            (has_switch(switches, 'b') && *settings.stale_flag_minutes > 0),
        "a flag age from nowhere, or of no minutes");
}

void check_writer(std::vector<std::string> args) {
  args.insert(args.begin(), "dunmoc");
  badmsg::WriterSettings settings;
  const badmsg::WriterSettings defaults;
  badmsg::ArgumentsResult result = badmsg::read_arguments(args, settings);
  const std::vector<std::string> given(args.begin() + 1, args.end());
  // A usage result is accepted only when some argument starts with "-?" or equals "--help" in any
  // case.
  if (result == badmsg::ArgumentsResult::Usage) {
    bool help = false;
    for (const std::string& arg : given)
      help = help || (arg.size() >= 2 && arg[0] == '-' && arg[1] == '?') ||
             ascii::equal_ignoring_case(arg, "--help");
    check(help, "usage without -? or --help");
  }
  // A changed configuration path needs both a -c switch and an argument that ends with that path.
  check(settings.config_path == defaults.config_path ||
            (has_switch(given, 'c') &&
             from_arguments(given, settings.config_path)),
        "a configuration path from nowhere");
  check(!settings.clean || has_switch(given, 'd'), "-d set without -d");
  if (settings.area_tag) {
    // The tag is a later positional argument, its quotes dropped.
    bool found = false;
    for (const std::string& arg : given)
      found = found || arg == *settings.area_tag ||
              arg == "\"" + *settings.area_tag ||
              arg == *settings.area_tag + "\"" ||
              arg == "\"" + *settings.area_tag + "\"";
    check(found, "an area tag from nowhere");
  }
}

}  // namespace

// Both checks receive the same split arguments. Standard output is silenced first so that the
// reports of wrong switches do not flood each run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Wrong switches are reported on standard output.
  fuzz_support::silence_stdout();
  std::vector<std::string> args =
      split_args(std::string_view(reinterpret_cast<const char*>(data), size));
  check_packer(args);
  check_writer(args);
  return 0;
}
