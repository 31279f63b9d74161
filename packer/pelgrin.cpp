#include "packer/pelgrin.h"

#include <string_view>

#include "common/ascii.h"
#include "packer/launch.h"
#include "packer/request.h"
#include "packer/settings.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// The keyword of compress.cfg whose template adds a file to a bundle.
const char* const kAddKeyword = "Add";
// A direct run takes no switches: the archivers come from here.
const char* const kDefaultConfig = "compress.cfg";

// Closes the log, so that its lines are out, and passes the exit code on.
int finish(PackerRun& run, int exit_code) {
  log_close(run.log);
  return exit_code;
}

// Appends the lines of `from` to `to` and deletes `from`. Returns 0, or
// nonzero when a line could not be moved (then `from` is kept).
int merge_left_file(const std::string& from, const std::string& to) {
  platform::TextReader in;
  platform::TextWriter out;
  if (in.open(from) != 0 || out.open_append(to) != 0) return 1;
  std::string line;
  platform::ReadStatus status;
  while ((status = in.read_line(line, kLinePieceLimit)) ==
         platform::ReadStatus::Line)
    out.write(line);
  if (status == platform::ReadStatus::Error || out.close() != 0) return 1;
  in.close();
  return platform::file_delete(from);
}

// With -r the LeftFile becomes the batch file of the next run, so that the
// requests left now are tried again.
int end_of_run(PackerRun& run, const std::string& batch_path) {
  if (platform::file_delete(batch_path) != 0) {
    log_msg(run.log, "Can't delete file ", batch_path);
    return kExitBatchDelete;
  }
  const std::string& left = run.settings.left_file[run.case_index];
  // Requests of the other letter case left their lines in the other
  // LeftFile; on Linux that is another file, and its lines must not be
  // forgotten.
  const std::string& other = run.settings.left_file[other_case_index(run.case_index)];
  if (other != left && platform::file_exists(other) &&
      !platform::same_file(other, left) && merge_left_file(other, left) != 0) {
    log_msg(run.log, "Can't move file ", other, " to ", left);
    return kExitLeftMove;
  }
  if (!platform::file_exists(left)) return kExitOk;
  if (run_move(run.settings, run.log, run.programs, left, batch_path) != 0 ||
      !platform::file_exists(batch_path) || platform::file_exists(left)) {
    log_msg(run.log, "Can't move file ", left, " to ", batch_path);
    return kExitLeftMove;
  }
  return kExitOk;
}

int run_batch(const std::vector<std::string>& args) {
  PackerRun run;
  parse_switches(args, run.settings);
  log_open(run.log, args[0], run.settings.log_path);
  bool table_loaded = load_archivers(run.archivers, kAddKeyword,
                                     run.settings.archiver_dir,
                                     run.settings.config_path) == 1;
  if (!table_loaded) {
    log_msg(run.log, "File not found or I/O Error: ", run.settings.config_path);
    return finish(run, kExitUsage);
  }

  const std::string batch_path = args[1].substr(1);
  platform::TextReader batch;
  if (batch.open(batch_path) != 0) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    return finish(run, kExitBatchFile);
  }
  bool wrong_line_seen = false;
  std::string line;
  platform::ReadStatus status;
  while ((status = batch.read_line(line, kLinePieceLimit)) ==
         platform::ReadStatus::Line) {
    cut_line_end(line);
    std::vector<std::string> words = split_words(line, kBlanks);
    if (!words.empty() && ascii::equal_ignoring_case(words[0], "call"))
      words.erase(words.begin());
    if (words.empty()) continue;
    if (words.size() < kMinWords || words.size() > kMaxWords) {
      wrong_line_seen = true;
      continue;
    }
    process_line(run, words);
  }
  if (status == platform::ReadStatus::Error) {
    log_msg(run.log, "File not found or I/O Error: ", batch_path);
    return finish(run, kExitBatchFile);
  }
  batch.close();
  if (wrong_line_seen) {
    log_msg(run.log, "Wrong line in ", batch_path);
    return finish(run, kExitBatchFile);
  }
  if (run.settings.rename_left_on_exit)
    return finish(run, end_of_run(run, batch_path));
  return finish(run, kExitOk);
}

int run_direct(const std::vector<std::string>& args) {
  if (args.size() < kMinWords) {
    show_usage();
    return kExitUsage;
  }
  PackerRun run;
  log_open(run.log, args[0], std::nullopt);
  bool table_loaded = load_archivers(run.archivers, kAddKeyword,
                                     std::nullopt, kDefaultConfig) == 1;
  if (!table_loaded) {
    log_msg(run.log, "File not found or I/O Error: ", kDefaultConfig);
    return finish(run, kExitUsage);
  }
  std::vector<std::string> words = args;
  process_line(run, words);
  return finish(run, kExitOk);
}

}  // namespace

int run_pelgrin(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    show_usage();
    return kExitUsage;
  }
  if (!args[1].empty() && args[1][0] == '@') return run_batch(args);
  return run_direct(args);
}

}  // namespace packer
