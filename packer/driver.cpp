#include "packer/driver.h"

#include <string_view>

#include "packer/launch.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/text_stream.h"

namespace packer {

namespace {

// One line of the batch file: 4095 characters and the terminator.
constexpr std::size_t kLineLimit = 4096;
// The command word and the five request arguments.
constexpr std::size_t kMaxWords = 6;
// The command word and the four arguments that every request needs.
constexpr std::size_t kMinWords = 5;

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
    "-r\t\t\tDelete hobrun.bat, rename s to hobrun.bat on exit\n",
    "Syntax of lines in hobrun.bat see in distributive, pelgrin.bat.\n",
};

int show_usage() {
  platform::TextWriter& out = platform::text_stdout();
  for (const char* text : kUsage) {
    out.write(text);
    out.write("\n");
  }
  out.flush();
  return kExitUsage;
}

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
  while ((status = in.read_line(line, kLineLimit)) ==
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
  const std::string& other = run.settings.left_file[1 - run.case_index];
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
  if (load_archivers(run.archivers, "Add", run.settings.archiver_dir,
                     run.settings.config_path) == 0) {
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
  while ((status = batch.read_line(line, kLineLimit)) ==
         platform::ReadStatus::Line) {
    cut_line_end(line);
    std::vector<std::string> words = split_words(line, kBlanks);
    if (!words.empty() && equal_ignoring_case(words[0], "call"))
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
  if (args.size() < kMinWords) return show_usage();
  PackerRun run;
  log_open(run.log, args[0], std::nullopt);
  if (load_archivers(run.archivers, "Add", std::nullopt, "compress.cfg") ==
      0) {
    log_msg(run.log, "File not found or I/O Error: ", "compress.cfg");
    return finish(run, kExitUsage);
  }
  std::vector<std::string> words = args;
  process_line(run, words);
  return finish(run, kExitOk);
}

}  // namespace

void parse_switches(const std::vector<std::string>& args,
                    PackerSettings& settings) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;
    char letter = arg.size() > 1 ? arg[1] : '\0';
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter == 'R') {
      settings.rename_left_on_exit = true;
      continue;
    }
    // A lone "-" has the letter '\0', which names no switch either.
    if (std::string_view("CEMNPS").find(letter) == std::string_view::npos) {
      platform::text_stdout().write(arg + " - Wrong switch ignored\n");
      continue;
    }
    std::string parameter;
    if (arg.size() > 2) {
      parameter = arg.substr(2);
    } else if (i + 1 < args.size()) {
      parameter = args[++i];
    } else {
      continue;
    }
    switch (letter) {
      case 'C': settings.config_path = parameter; break;
      case 'E': settings.error_file[0] = settings.error_file[1] = parameter; break;
      case 'M': settings.move_command = parameter; break;
      case 'N': settings.log_path = parameter; break;
      case 'P':
        settings.archiver_dir = parameter;
        settings.no_path_search = true;
        break;
      case 'S': settings.left_file[0] = settings.left_file[1] = parameter; break;
    }
  }
}

int pelgrin_main(const std::vector<std::string>& args) {
  if (args.size() < 2) return show_usage();
  if (!args[1].empty() && args[1][0] == '@') return run_batch(args);
  return run_direct(args);
}

}  // namespace packer
