/*
 * Runs the program's steps in a fixed order: version request, arguments, opening the
 * configuration, the argument check, reading the configuration, then cleaning or writing. Because
 * the configuration is opened before the area tag is checked, a missing file gives kExitNoConfig
 * even when arguments are short. The file is closed before either action runs.
 */
#include "badmsg/dunmoc.h"

#include "badmsg/clean.h"
#include "badmsg/config.h"
#include "badmsg/exit_codes.h"
#include "badmsg/line_reader.h"
#include "badmsg/settings.h"
#include "badmsg/write_message.h"
#include "common/version.h"
#include "platform/text_stream.h"

namespace badmsg {

int run_dunmoc(const std::vector<std::string>& args) {
  if (nodetools::is_version_request(args)) {
    print_version();
    return kExitDone;
  }
  platform::TextWriter& out = platform::text_stdout();
  WriterSettings settings;
  if (read_arguments(args, settings) == ArgumentsResult::Usage) {
    print_usage();
    return kExitUsage;
  }
  LineReader config;
  if (!config.open(settings.config_path).ok()) {
    out.write("Can't open config file " + settings.config_path);
    return kExitNoConfig;
  }
  // Without -d a second positional argument is required; an empty one still counts, since area_tag
  // is then set.
  if (!settings.clean && !settings.area_tag) {
    out.write("Wrong number of parametres");
    return kExitUsage;
  }
  int code = read_config(config, settings);
  config.close();
  if (code != kExitDone) return code;
  // Without a directory the paths would name the root directory.
  if (!settings.bad_area_dir) {
    out.write("No BadArea line in " + settings.config_path);
    return kExitBadConfig;
  }
  std::string pattern = scan_pattern(settings);
  return settings.clean ? clean_messages(settings, pattern)
                        : write_empty_message(settings, pattern);
}

int report_out_of_memory() {
  platform::text_stdout().write("Not enough memory");
  return kExitNoMemory;
}

}  // namespace badmsg
