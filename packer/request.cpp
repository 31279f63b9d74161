#include "packer/request.h"

#include <optional>

#include "common/ascii.h"
#include "packer/busy_flag.h"
#include "packer/flow_file.h"
#include "packer/launch.h"
#include "packer/select.h"
#include "packer/text.h"
#include "platform/file.h"

namespace packer {

namespace {

// The parts of a request's file names in one letter case.
struct CaseNames {
  const char* packet_extension;
  const char* temp_packet_extension;
  const char* flow_extension;
  const char* busy_extension;
  const char* busy_temp_extension;
  char after_nine;  // the step that follows "9" in a bundle name
  char step_limit;  // a last character at or above it is not stepped
};

// Indexed by case_index: kUpperCase, kLowerCase.
const CaseNames kCaseNames[2] = {
    {".OUT", ".PKT", ".DLO", "BSY", "XQW", 'A', 'Z'},
    {".out", ".pkt", ".dlo", "bsy", "xqw", 'a', 'z'},
};

const char* const kDefaultArchiver = "ZIP";

// The names of the request being done. The bundle path is
// words[kBundleWord] itself, so a stepped bundle name is the one written to
// any side file later.
struct CurrentRequest {
  char flavour = 0;  // "#" or "^" once the request passed the flavour test
  std::optional<std::string> archiver_name;  // none for a move-only request
  std::string packet_path;
  std::string temp_packet_path;
  std::string flow_path;
  std::string busy_path;
  std::string busy_temp_path;
};

void to_left_file(PackerRun& run, const std::vector<std::string>& words) {
  append_batch_line(run.log, words, run.settings.left_file[run.case_index]);
}

void to_error_file(PackerRun& run, const std::vector<std::string>& words) {
  append_batch_line(run.log, words, run.settings.error_file[run.case_index]);
}

// Deletes the empty bundle that the request is to pack into anew. Returns
// false, with the request in the ErrorFile, when it cannot be deleted.
bool delete_empty_bundle(PackerRun& run,
                         const std::vector<std::string>& words) {
  if (platform::file_delete(words[kBundleWord]) == 0) return true;
  to_error_file(run, words);
  return false;
}

// Steps the bundle name past bundles that the mailer has sent and emptied.
// The mailer truncates a "#" bundle after sending it, so an empty one means
// it is gone: the next name is taken, up to the step limit. A "^" bundle
// and one at the limit are deleted and packed into anew. Returns false
// when the request has ended.
bool step_bundle(PackerRun& run, std::vector<std::string>& words,
                 const CurrentRequest& request) {
  const CaseNames& names = kCaseNames[run.case_index];
  std::string& bundle_path = words[kBundleWord];
  for (;;) {
    platform::FileStatus status = platform::file_status(bundle_path);
    if (status.kind == platform::FileKind::Missing || status.size != 0)
      return true;
    unsigned char last = static_cast<unsigned char>(bundle_path.back());
    if (request.flavour != '#' ||
        last >= static_cast<unsigned char>(names.step_limit))
      return delete_empty_bundle(run, words);
    bundle_path.back() =
        last == '9' ? names.after_nine : static_cast<char>(last + 1);
  }
}

// The packet of a move-only request, when the bundle word names one: a
// packet sent unpacked keeps the extension of its bundle word (".OUT" or
// ".out").
bool find_unpacked_packet(const std::vector<std::string>& words,
                          CurrentRequest& request) {
  constexpr std::size_t kExtensionLength = 4;  // ".OUT"
  const std::string& bundle_word = words[kBundleWord];
  if (bundle_word.size() < kExtensionLength) return false;
  std::string extension =
      bundle_word.substr(bundle_word.size() - kExtensionLength);
  if (ascii::to_upper(extension[1]) != 'O') return false;
  request.packet_path = words[kPacketWord] + extension;
  return platform::file_exists(request.packet_path);
}

void move_only(PackerRun& run, std::vector<std::string>& words,
               const CurrentRequest& request) {
  const std::string& target = words[kBundleWord];
  if (run_move(run.settings, run.log, run.programs, request.packet_path,
               target) == 0) {
    flow_append(run.log, request.flow_path, request.flavour, target);
    return;
  }
  log_msg(run.log, "Can't move file ", request.packet_path, " to ", target);
  to_error_file(run, words);
}

void pack(PackerRun& run, std::vector<std::string>& words,
          const CurrentRequest& request) {
  if (!step_bundle(run, words, request)) return;
  const std::string& bundle_path = words[kBundleWord];
  std::optional<std::vector<std::string>> argv =
      select_archiver(run.archivers, bundle_path, *request.archiver_name,
                      request.temp_packet_path);
  if (!argv || platform::file_rename_noreplace(request.packet_path,
                                               request.temp_packet_path) != 0) {
    to_error_file(run, words);
    return;
  }
  if (run_program(run.settings, run.log, run.programs, *argv) == 0) {
    flow_append(run.log, request.flow_path, request.flavour, bundle_path);
    // The archiver may have removed the packet itself already.
    platform::file_delete(request.temp_packet_path);
    return;
  }
  platform::file_rename_noreplace(request.temp_packet_path,
                                  request.packet_path);
  log_msg(run.log, "Error packing ", request.temp_packet_path, " to ",
          bundle_path);
  to_left_file(run, words);
}

// A LOC request moves a local file (packet path + "." + the LOC extension in
// the bundle word) to the destination path, with no flag and no flow file.
void move_local(PackerRun& run, const std::vector<std::string>& words) {
  std::string source = join_path(words[kPacketWord], '.', words[kBundleWord]);
  const std::string& target = words[kDestinationWord];
  if (run_move(run.settings, run.log, run.programs, source, target) == 0)
    return;
  // The file is still where it was; keep the request so that it is not
  // forgotten.
  log_msg(run.log, "Can't move file ", source, " to ", target);
  to_error_file(run, words);
}

}  // namespace

void process_line(PackerRun& run, std::vector<std::string>& words) {
  if (words.size() < kMinWords) return;
  CurrentRequest request;
  request.flavour = words[kFlavourWord][0];
  run.case_index = kUpperCase;
  if (request.flavour == 'd' || request.flavour == 'g') {
    request.flavour = request.flavour == 'd' ? '#' : '^';
    run.case_index = kLowerCase;
  }
  const CaseNames& names = kCaseNames[run.case_index];
  request.archiver_name = words.size() > kArchiverWord
                              ? words[kArchiverWord]
                              : std::string(kDefaultArchiver);

  if (words.size() == kMaxWords &&
      ascii::equal_ignoring_case(words[kArchiverWord], "LOC")) {
    move_local(run, words);
    return;
  }

  const std::string& packet_base = words[kPacketWord];
  const std::string& destination = words[kDestinationWord];
  request.packet_path = join_path(packet_base, '\0', names.packet_extension);
  if (!platform::file_exists(request.packet_path)) {
    if (!find_unpacked_packet(words, request)) {
      log_msg(run.log, request.packet_path, " - Not found file to be sent");
      to_error_file(run, words);
      return;
    }
    request.archiver_name.reset();
  }

  request.flow_path = join_path(destination, '\0', names.flow_extension);
  request.temp_packet_path =
      join_path(packet_base, '\0', names.temp_packet_extension);
  if (request.flavour != '#' && request.flavour != '^') return;

  request.busy_path = join_path(destination, '.', names.busy_extension);
  request.busy_temp_path = join_path(destination, '.', names.busy_temp_extension);
  BusyFlag flag;
  if (bsy_create(flag, request.busy_path, request.busy_temp_path) != 0) {
    to_left_file(run, words);
    return;
  }
  if (request.archiver_name)
    pack(run, words, request);
  else
    move_only(run, words, request);
}

}  // namespace packer
