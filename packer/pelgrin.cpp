#include "packer/pelgrin.h"

#include <optional>

#include "common/version.h"
#include "packer/end_of_run.h"
#include "packer/exit_codes.h"
#include "packer/request.h"
#include "packer/settings.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The keyword of compress.cfg whose template adds a file to a bundle.
const char* const kAddKeyword = "Add";
// A direct run takes no switches: the archivers come from here.
const char* const kDefaultConfig = "compress.cfg";

// The exit code of the run: a stop signal and a request not recorded come
// before whatever else the run has to say. Closes the log, so that its
// lines are out.
int finish(PackerRun& run, int exit_code) {
  if (platform::stop_signal() != 0)
    exit_code = kExitSignalBase + platform::stop_signal();
  else if (run.record_failed)
    exit_code = kExitNotRecorded;
  log_close(run.log);
  return exit_code;
}

bool load_table(PackerRun& run, const std::optional<std::string>& archiver_dir,
                const std::string& config_path) {
  // load_archivers tells success by 1.
  if (load_archivers(run.archivers, kAddKeyword, archiver_dir, config_path) ==
      1)
    return true;
  log_msg(run.log, "File not found or I/O Error: ", config_path);
  return false;
}

// A batch file that is also one of the run's side files or its log would
// be read while it grows: every line read would be written to it again.
bool is_side_file(const PackerSettings& settings,
                  const std::string& batch_path) {
  for (int case_index : {kUpperCase, kLowerCase})
    if (platform::same_file(batch_path, settings.left_file[case_index]) ||
        platform::same_file(batch_path, settings.error_file[case_index]))
      return true;
  return settings.log_path &&
         platform::same_file(batch_path, *settings.log_path);
}

int run_batch(const std::vector<std::string>& args) {
  PackerRun run;
  parse_switches(args, run.settings);
  log_open(run.log, args[0], run.settings.log_path);
  if (!load_table(run, run.settings.archiver_dir, run.settings.config_path))
    return finish(run, kExitUsage);

  const std::string batch_path = args[1].substr(1);
  platform::TextReader batch;
  if (!batch.open(batch_path).ok()) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    return finish(run, kExitBatchFile);
  }
  if (is_side_file(run.settings, batch_path)) {
    log_msg(run.log, "Batch file ", batch_path, " is also a side file");
    return finish(run, kExitBatchFile);
  }
  bool wrong_line_seen = false;
  std::string line;
  platform::ReadStatus status;
  while ((status = batch.read_line(line, kLinePieceLimit)) ==
         platform::ReadStatus::Line) {
    if (!do_batch_line(run, line)) wrong_line_seen = true;
    // Without -r the batch file keeps the lines not yet done; with it,
    // they go on to the LeftFile.
    if (platform::stop_signal() != 0 && !run.settings.rename_left_on_exit)
      return finish(run, kExitOk);
  }
  if (status == platform::ReadStatus::Error) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    return finish(run, kExitBatchFile);
  }
  int code = kExitOk;
  if (run.settings.rename_left_on_exit && !wrong_line_seen) {
    if (!run.record_failed)
      code = end_of_run(run, batch_path, batch, wrong_line_seen);
    if (run.record_failed)
      log_msg(run.log, "Batch file ", batch_path,
              " kept: a request could not be recorded");
  }
  if (wrong_line_seen) {
    log_msg(run.log, "Wrong line in ", batch_path);
    return finish(run, kExitBatchFile);
  }
  return finish(run, code);
}

int run_direct(const std::vector<std::string>& args) {
  if (args.size() < kMinWords) {
    show_usage();
    return kExitUsage;
  }
  PackerRun run;
  log_open(run.log, args[0], std::nullopt);
  if (!load_table(run, std::nullopt, kDefaultConfig))
    return finish(run, kExitUsage);
  std::vector<std::string> words = args;
  process_line(run, words);
  return finish(run, kExitOk);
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
  if (!args[1].empty() && args[1][0] == '@') return run_batch(args);
  return run_direct(args);
}

}  // namespace packer
