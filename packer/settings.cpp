/*
 * Prints the usage and version texts and turns command-line switches into PackerSettings.
 * parse_switches reads the arguments after the first two in order. Switches that take a parameter
 * accept it glued to the letter or as the next argument, and a later repeat of a switch overwrites
 * the earlier one. Unknown switches are reported and skipped.
 */
#include "packer/settings.h"

#include <limits>
#include <string_view>

#include "common/ascii.h"
#include "common/version.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// show_usage writes each entry followed by a newline, so an entry that already ends in "\n" leaves
// a blank line after it.
const char* const kUsage[] = {
    "Pelgrin V03.06. Addition tool for Brenvask V03.06\n",
    "Usage:",
    "pelgrin @hobrun.bat [switches]\n",
    "Switches (possible space between switch and parameter):\n",
    "-ccompress.cfg\t\tPathname to archivers' config",
    "-ntossing.log\t\tLogfile (stdout if no switch)",
    "-mc:\\dos\\move.exe\tDOS command for move files",
    "-pc:\\arc\\\t\tParanoic Not search executables in PATH)",
    "-ss\t\t\tAlternate 'left for future lines' file",
    "-ee\t\t\tAlternate 'error packing lines' file",
    "-b120\t\t\tRemove busy flags older than 120 minutes",
    "-r\t\t\tDelete hobrun.bat, rename s to hobrun.bat on exit\n",
    "Syntax of lines in hobrun.bat see in distributive, pelgrin.bat.\n",
};

// The switches that take a parameter, glued to the letter or as the next
// argument.
constexpr std::string_view kSwitchesWithParameter = "BCEMNPS";

// Reads -b's parameter: a whole number of minutes from 1 up, in decimal
// digits only.
bool parse_minutes(const std::string& text, unsigned& minutes) {
  // Ten digits fit in unsigned long long without overflow, so the check after the loop can reject
  // values above unsigned's maximum; "0" and "000" are rejected as zero.
  constexpr std::size_t kMaxDigits = 10;  // UINT_MAX has ten
  if (text.empty() || text.size() > kMaxDigits) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > std::numeric_limits<unsigned>::max()) return false;
  minutes = static_cast<unsigned>(value);
  return true;
}

void report_wrong_switch(const std::string& text) {
  platform::text_stdout().write(text + " - Wrong switch ignored\n");
}

}  // namespace

void show_usage() {
  platform::TextWriter& out = platform::text_stdout();
  for (const char* text : kUsage) {
    out.write(text);
    out.write("\n");
  }
  out.flush();
}

void show_version() {
  platform::TextWriter& out = platform::text_stdout();
  out.write(std::string("pelgrin ") + nodetools::kVersion + "\n");
  out.flush();
}

void parse_switches(const std::vector<std::string>& args,
                    PackerSettings& settings) {
  // Arguments 0 and 1 are never switches, and any argument not starting with '-' is passed over
  // silently.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;
    // A lone "-" has the letter '\0', which names no switch.
    char letter = ascii::to_upper(arg.size() > 1 ? arg[1] : '\0');
    // -r takes no parameter; any text after the letter, as in "-rx", is ignored.
    if (letter == 'R') {
      settings.rename_left_on_exit = true;
      continue;
    }
    if (letter == '\0' ||
        kSwitchesWithParameter.find(letter) == std::string_view::npos) {
      report_wrong_switch(arg);
      continue;
    }
    std::string parameter;
    std::string typed = arg;  // the switch as given, for a report
    // "-b120" gives "120"; "-b 120" consumes the next argument, which is then not scanned as a
    // switch itself.
    if (arg.size() > 2) {
      parameter = arg.substr(2);
    } else if (i + 1 < args.size()) {
      parameter = args[++i];
      typed += " " + parameter;
    } else {
      // A parameter switch given as the last argument with nothing glued to it is dropped without
      // a report.
      continue;
    }
    unsigned minutes = 0;
    switch (letter) {
      case 'B':
        if (parse_minutes(parameter, minutes))
          settings.stale_flag_minutes = minutes;
        else
          report_wrong_switch(typed);
        break;
      case 'C':
        settings.config_path = parameter;
        break;
      case 'E':
        // The same path is used for both letter cases, indices 0 and 1.
        settings.error_file[0] = settings.error_file[1] = parameter;
        break;
      case 'M':
        settings.move_command = parameter;
        break;
      case 'N':
        settings.log_path = parameter;
        break;
      case 'P':
        settings.archiver_dir = parameter;
        // Giving an archiver directory also turns off searching PATH for the programs.
        settings.no_path_search = true;
        break;
      case 'S':
        settings.left_file[0] = settings.left_file[1] = parameter;
        break;
    }
  }
}

}  // namespace packer
