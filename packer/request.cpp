#include "packer/request.h"

#include "packer/launch.h"
#include "packer/select.h"
#include "packer/text.h"
#include "platform/file.h"

namespace packer {

const CaseNames kCaseNames[2] = {
    {".OUT", ".PKT", ".DLO", "BSY", "XQW", 'A', 'Z'},
    {".out", ".pkt", ".dlo", "bsy", "xqw", 'a', 'z'},
};

namespace {

const char* const kDefaultArchiver = "ZIP";

void to_left_file(PackerRun& run, const std::vector<std::string>& words) {
  append_batch_line(run.log, words, run.settings.left_file[run.case_index]);
}

void to_error_file(PackerRun& run, const std::vector<std::string>& words) {
  append_batch_line(run.log, words, run.settings.error_file[run.case_index]);
}

// Steps the bundle name past bundles that the mailer has sent and emptied.
// The mailer truncates a "#" bundle after sending it, so an empty one means
// it is gone: the next name is taken, up to the step limit. A "^" bundle
// and one at the limit are deleted and packed into anew. Returns false
// when the request has ended.
bool step_bundle(PackerRun& run, std::vector<std::string>& words,
                 const CurrentRequest& request, const BusyFlag& flag) {
  const CaseNames& names = kCaseNames[run.case_index];
  std::string& bundle_path = words[3];
  for (;;) {
    platform::FileStatus status = platform::file_status(bundle_path);
    if (status.kind == platform::FileKind::Missing || status.size != 0)
      return true;
    unsigned char last = static_cast<unsigned char>(bundle_path.back());
    if (request.flavour != '#' ||
        last >= static_cast<unsigned char>(names.step_limit))
      return delete_empty_bundle(run, words, flag);
    bundle_path.back() =
        last == '9' ? names.after_nine : static_cast<char>(last + 1);
  }
}

// The packet of a move-only request, when word 3 names one: a packet sent
// unpacked keeps the extension of its bundle word (".OUT" or ".out").
bool find_unpacked_packet(const std::vector<std::string>& words,
                          CurrentRequest& request) {
  const std::string& bundle_word = words[3];
  if (bundle_word.size() < 4) return false;
  char first = bundle_word[bundle_word.size() - 3];
  if (first != 'O' && first != 'o') return false;
  request.packet_path = words[1] + bundle_word.substr(bundle_word.size() - 4);
  return platform::file_exists(request.packet_path);
}

void move_only(PackerRun& run, std::vector<std::string>& words,
               const CurrentRequest& request, const BusyFlag& flag) {
  if (run_move(run.settings, run.log, run.programs, request.packet_path, words[3]) == 0) {
    flow_append(run.log, request.flow_path, request.flavour, words[3]);
  } else {
    log_msg(run.log, "Can't move file ", request.packet_path, " to ",
            words[3]);
    to_error_file(run, words);
  }
  bsy_remove(flag);
}

void pack(PackerRun& run, std::vector<std::string>& words,
          const CurrentRequest& request, const BusyFlag& flag) {
  if (!step_bundle(run, words, request, flag)) return;
  const std::string& bundle_path = words[3];
  std::optional<std::vector<std::string>> argv = select_archiver(
      run.archivers, bundle_path, *request.archiver_name,
      request.temp_packet_path);
  if (!argv || platform::file_rename_noreplace(request.packet_path,
                                               request.temp_packet_path) != 0) {
    to_error_file(run, words);
    bsy_remove(flag);
    return;
  }
  if (run_program(run.settings, run.log, run.programs, *argv) == 0) {
    flow_append(run.log, request.flow_path, request.flavour, bundle_path);
    // The archiver may have removed the packet itself already.
    platform::file_delete(request.temp_packet_path);
  } else {
    platform::file_rename_noreplace(request.temp_packet_path,
                                    request.packet_path);
    log_msg(run.log, "Error packing ", request.temp_packet_path, " to ",
            bundle_path);
    to_left_file(run, words);
  }
  bsy_remove(flag);
}

}  // namespace

bool delete_empty_bundle(PackerRun& run, const std::vector<std::string>& words,
                         const BusyFlag& flag) {
  if (platform::file_delete(words[3]) == 0) return true;
  to_error_file(run, words);
  bsy_remove(flag);
  return false;
}

void process_line(PackerRun& run, std::vector<std::string>& words) {
  if (words.size() < 5) return;
  CurrentRequest request;
  request.flavour = words[4][0];
  run.case_index = 0;
  if (request.flavour == 'd' || request.flavour == 'g') {
    request.flavour = request.flavour == 'd' ? '#' : '^';
    run.case_index = 1;
  }
  const CaseNames& names = kCaseNames[run.case_index];
  request.archiver_name = words.size() != 5 ? words[5] : kDefaultArchiver;

  if (words.size() == 6 && equal_ignoring_case(words[5], "LOC")) {
    std::string source = join_path(words[1], '.', words[3]);
    if (run_move(run.settings, run.log, run.programs, source, words[2]) != 0) {
      // The file is still where it was; keep the request so that it is not
      // forgotten.
      log_msg(run.log, "Can't move file ", source, " to ", words[2]);
      to_error_file(run, words);
    }
    return;
  }

  request.packet_path = join_path(words[1], '\0', names.packet_extension);
  if (!platform::file_exists(request.packet_path)) {
    if (!find_unpacked_packet(words, request)) {
      log_msg(run.log, request.packet_path, " - Not found file to be sent");
      to_error_file(run, words);
      return;
    }
    request.archiver_name.reset();
  }

  request.flow_path = join_path(words[2], '\0', names.flow_extension);
  request.temp_packet_path =
      join_path(words[1], '\0', names.temp_packet_extension);
  if (request.flavour != '#' && request.flavour != '^') return;

  request.busy_path = join_path(words[2], '.', names.busy_extension);
  request.busy_temp_path = join_path(words[2], '.', names.busy_temp_extension);
  BusyFlag flag;
  if (bsy_create(flag, request.busy_path, request.busy_temp_path) != 0) {
    to_left_file(run, words);
    return;
  }
  if (request.archiver_name)
    pack(run, words, request, flag);
  else
    move_only(run, words, request, flag);
}

}  // namespace packer
