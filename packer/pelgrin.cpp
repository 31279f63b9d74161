#include "packer/pelgrin.h"

#include <optional>

#include "common/version.h"
#include "packer/batch_run.h"
#include "packer/exit_codes.h"
#include "packer/request.h"
#include "packer/settings.h"
#include "platform/signals.h"

namespace packer {

namespace {

// The keyword of compress.cfg whose template adds a file to a bundle.
const char* const kAddKeyword = "Add";
// A direct run takes no switches: the archivers come from here.
const char* const kDefaultConfig = "compress.cfg";

bool load_table(PackerRun& run, const std::optional<std::string>& archiver_dir,
                const std::string& config_path) {
  // load_archivers tells success by 1.
  if (load_archivers(run.archivers, kAddKeyword, archiver_dir, config_path) ==
      1)
    return true;
  log_msg(run.log, "File not found or I/O Error: ", config_path);
  return false;
}

// Ends the run: closes the log, so that its lines are out, and returns the
// exit code of what the run met.
int finish(PackerRun& run, RunOutcome& outcome) {
  // Nothing is reported done before it is on the disk.
  if (!run.group.commit()) outcome.not_recorded = true;
  outcome.stop_signal = platform::stop_signal();
  log_close(run.log);
  return exit_code(outcome);
}

int run_batch_mode(const std::vector<std::string>& args) {
  PackerRun run;
  RunOutcome outcome;
  parse_switches(args, run.settings);
  log_open(run.log, args[0], run.settings.log_path);
  if (load_table(run, run.settings.archiver_dir, run.settings.config_path))
    run_batch(run, args[1].substr(1), outcome);
  else
    outcome.stopped_by = kExitUsage;
  return finish(run, outcome);
}

int run_direct(const std::vector<std::string>& args) {
  if (args.size() < kMinWords) {
    show_usage();
    return kExitUsage;
  }
  PackerRun run;
  RunOutcome outcome;
  log_open(run.log, args[0], std::nullopt);
  if (load_table(run, std::nullopt, kDefaultConfig)) {
    std::vector<std::string> words = args;
    outcome.not_recorded = !process_line(run, words);
  } else {
    outcome.stopped_by = kExitUsage;
  }
  return finish(run, outcome);
}

}  // namespace

int run_pelgrin(const std::vector<std::string>& args) {
  if (nodetools::is_version_request(args)) {
    show_version();
    return kExitOk;
  }
  platform::catch_stop_signals();
  if (args.size() < 2) {
    show_usage();
    return kExitUsage;
  }
  if (!args[1].empty() && args[1][0] == '@') return run_batch_mode(args);
  return run_direct(args);
}

}  // namespace packer
