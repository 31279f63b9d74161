#include "packer/request.h"

#include <optional>

#include "common/ascii.h"
#include "packer/busy_flag.h"
#include "packer/flow_file.h"
#include "packer/launch.h"
#include "packer/pack_undo.h"
#include "packer/select.h"
#include "packer/text.h"
#include "platform/file.h"
#include "platform/signals.h"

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

// The request's flavour: "#" or "^", the lower-case flavours "d" and "g"
// taken for them; any other character is foreign.
char flavour_of(const std::vector<std::string>& words) {
  char flavour = words[kFlavourWord][0];
  return flavour == 'd' ? '#' : flavour == 'g' ? '^' : flavour;
}

// A request of six words whose last is "LOC" moves a local file.
bool is_loc(const std::vector<std::string>& words) {
  return words.size() == kMaxWords &&
         ascii::equal_ignoring_case(words[kArchiverWord], "LOC");
}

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

// Where a request ends, and the log line that tells why. Each step of a
// request returns one; process_line writes it down in one place.
struct RequestResult {
  enum Where { Done, Left, Error };
  Where where = Done;
  std::string log_line;  // the request's own log line; empty: none
  // The request is kept, but something that had to be written was not (a
  // flow file, or a bundle could not be restored): the batch file must
  // keep what it holds.
  bool not_recorded = false;
};

RequestResult done() { return {}; }

RequestResult left(std::string log_line = {}) {
  return {RequestResult::Left, std::move(log_line), false};
}

RequestResult error(std::string log_line = {}) {
  return {RequestResult::Error, std::move(log_line), false};
}

// A program that a stop signal ended did not fail on the request: it is
// tried again later, whatever its failure would have meant otherwise.
RequestResult failed_program(std::string log_line) {
  return platform::stop_signal() != 0 ? left(std::move(log_line))
                                      : error(std::move(log_line));
}

// Writes the request's log line and its side-file line. Returns false when
// something of the request is not recorded where it belongs.
bool record_result(PackerRun& run, const std::vector<std::string>& words,
                   int case_index, const RequestResult& result) {
  if (!result.log_line.empty()) log_msg(run.log, result.log_line);
  bool recorded = true;
  const std::string* side_file = nullptr;
  if (result.where == RequestResult::Left)
    side_file = &run.settings.left_file[case_index];
  else if (result.where == RequestResult::Error)
    side_file = &run.settings.error_file[case_index];
  if (side_file != nullptr) {
    recorded = append_batch_line(run.log, words, *side_file);
    run.group.written(*side_file);
  }
  return recorded && !result.not_recorded;
}

// True when the request's LeftFile or ErrorFile holds this request's line
// among those written since the stopped run's last checkpoint: that run
// had recorded it.
bool recorded_since(PackerRun& run, const std::vector<std::string>& words,
                    int case_index) {
  return batch_line_written_since(words, run.settings.left_file[case_index],
                                  run.resume_sides.left[case_index]) ||
         batch_line_written_since(words, run.settings.error_file[case_index],
                                  run.resume_sides.error[case_index]);
}

// A word that begins like an option would reach the program as one: zip
// reads "--version", 7z reads "@list" as a list of files. Such a request is
// refused before anything is started. Returns true when it was.
bool is_option_word(const std::string& word) {
  return !word.empty() && (word[0] == '-' || word[0] == '@');
}

// Steps the bundle name past bundles that the mailer has sent and emptied.
// The mailer truncates a "#" bundle after sending it, so an empty one means
// it is gone: the next name is taken, up to the step limit. A "^" bundle
// and one at the limit are deleted and packed into anew. Returns false
// when such a bundle cannot be deleted.
bool step_bundle(std::vector<std::string>& words, const CurrentRequest& request,
                 const CaseNames& names) {
  std::string& bundle_path = words[kBundleWord];
  for (;;) {
    platform::FileStatus status = platform::file_status(bundle_path);
    if (status.kind == platform::FileKind::Missing || status.size != 0)
      return true;
    unsigned char last = static_cast<unsigned char>(bundle_path.back());
    if (request.flavour != '#' ||
        last >= static_cast<unsigned char>(names.step_limit))
      return platform::file_delete(bundle_path).ok();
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

// A move never replaces a file that holds something: that may be a packet
// not yet sent. An empty file there is one the mailer has sent and
// truncated.
bool move_would_replace(const std::string& final_name) {
  platform::FileStatus status = platform::file_status(final_name);
  return status.kind != platform::FileKind::Missing && status.size != 0;
}

// Runs the move command under an undo record at `undo_base`, so that a run
// killed meanwhile is undone by the next. A move command ended by a signal
// (ours, or one that killed it alone) did not fail on the request: it is
// tried again later. Returns done, or where the request goes, the undo then
// settled by the caller's owner.
RequestResult move_file(PackerRun& run, PackUndo& undo,
                        const std::string& undo_base, const std::string& source,
                        const std::string& target,
                        const std::string& final_name,
                        const std::string& flow_path, char flavour) {
  const std::string failed = "Can't move file " + source + " to " + target;
  if (!undo.prepare_move(undo_base, final_name, source, flow_path, flavour)
           .ok())
    return left();
  bool ended_by_signal = false;
  if (run_move(run.settings, run.log, run.programs, source, target,
               ended_by_signal) == 0)
    return done();
  if (ended_by_signal) return left(failed);
  return failed_program(failed);
}

RequestResult move_only(PackerRun& run, const std::vector<std::string>& words,
                        const CurrentRequest& request, FlowFile& flow,
                        PackUndo& undo) {
  const std::string& target = words[kBundleWord];
  std::string final_name = final_move_name(request.packet_path, target);
  if (move_would_replace(final_name)) return left("File exists: " + final_name);
  RequestResult result =
      move_file(run, undo, words[kDestinationWord], request.packet_path, target,
                final_name, request.flow_path, request.flavour);
  if (result.where != RequestResult::Done) return result;
  if (!flow_append(run.log, flow, request.flavour, target).ok()) {
    // Unlisted, the file would never be sent: the undo moves it back to be
    // moved by a later run.
    result = left();
    result.not_recorded = true;
    return result;
  }
  return done();
}

// Packs the request's packet. The first request of the commit group at the
// destination prepares `undo` as the group's record (`joined` false), a
// later one only keeps a copy of the bundle for its own failure, which goes
// once it is done.
RequestResult pack(PackerRun& run, std::vector<std::string>& words,
                   const CurrentRequest& request, const CaseNames& names,
                   FlowFile& flow, PackUndo& undo, bool joined) {
  if (!step_bundle(words, request, names)) return error();
  const std::string& bundle_path = words[kBundleWord];
  std::optional<std::vector<std::string>> argv =
      select_archiver(run.archivers, bundle_path, *request.archiver_name,
                      request.temp_packet_path);
  if (!argv) return error();
  platform::Status prepared =
      joined ? undo.prepare_step(words[kDestinationWord], bundle_path,
                                 request.packet_path, request.temp_packet_path)
             : undo.prepare(words[kDestinationWord], bundle_path,
                            request.packet_path, request.temp_packet_path,
                            request.flow_path, request.flavour);
  if (!prepared.ok()) return left();
  if (!platform::file_rename_noreplace(request.packet_path,
                                       request.temp_packet_path)
           .ok())
    return error();
  if (run_program(run.settings, run.log, run.programs, *argv) != 0)
    return left("Error packing " + request.temp_packet_path + " to " +
                bundle_path);
  if (!flow_append(run.log, flow, request.flavour, bundle_path).ok()) {
    // A bundle that no flow file lists is never sent: the packet goes back
    // to be packed again by a later run (the archivers replace an entry of
    // the same name).
    RequestResult result = left();
    result.not_recorded = true;
    return result;
  }
  // The packet stays under its temporary name until the group is durable.
  if (joined) undo.commit();
  return done();
}

// A LOC request moves a local file (packet path + "." + the LOC extension in
// the bundle word) to the destination path, with no flag and no flow file.
// Its undo record lies beside the source, which no other request names.
RequestResult move_local(PackerRun& run, const std::vector<std::string>& words,
                         bool resumed) {
  for (std::size_t position : {kPacketWord, kDestinationWord})
    if (is_option_word(words[position]))
      return error("Bad request word " + words[position]);
  std::string source = join_path(words[kPacketWord], '.', words[kBundleWord]);
  const std::string& target = words[kDestinationWord];
  // A LOC request of the same source in the group: it is durable first.
  if (run.group.find(source) != nullptr) run.group.commit();
  if (undo_leftover(run.log, source) == Leftover::Failed) return left();
  // The move of the request that a stopped run was doing had ended.
  if (resumed && !platform::file_exists(source)) return done();
  std::string final_name = final_move_name(source, target);
  if (move_would_replace(final_name))
    return error("File exists: " + final_name);
  HeldDestination& held = run.group.hold(source, BusyFlag());
  held.case_index = request_case(words);
  run.group.written(final_name);
  RequestResult result =
      move_file(run, held.undo, source, source, target, final_name, "", '#');
  if (result.where == RequestResult::Done) {
    held.done.push_back({words, source, ""});
  } else if (!run.group.release(held)) {
    result.not_recorded = true;
  }
  return result;
}

// Takes the destination's busy flag. A flag held by another program is a
// matter of waiting; a flag that cannot be made for any other reason is
// worth a log line, or the request would go to the LeftFile run after run
// without a word.
RequestResult take_busy_flag(PackerRun& run, BusyFlag& flag,
                             const CurrentRequest& request) {
  platform::Status error;
  if (bsy_create(flag, request.busy_path, request.busy_temp_path, run.log,
                 run.settings.stale_flag_minutes, error) == 0)
    return done();
  if (error.ok()) return left();
  return left("Can't create busy flag " + request.busy_path + ": " +
              platform::error_text(error));
}

// Finds the request's packet: under the packet extension, or, for a
// move-only request, under its bundle word's extension. Returns false when
// neither is there; the packet path then names the last name tried.
bool find_packet(const std::vector<std::string>& words, const CaseNames& names,
                 CurrentRequest& request) {
  request.packet_path =
      join_path(words[kPacketWord], '\0', names.packet_extension);
  if (platform::file_exists(request.packet_path)) return true;
  if (!find_unpacked_packet(words, request)) return false;
  request.archiver_name.reset();
  return true;
}

// A run killed half-way leaves the packet under its temporary name, or
// moved, with an undo record at the destination. Such a request is undone
// under the flag and then done as usual: what an earlier run left is no
// error of the request.
bool left_half_done(const std::vector<std::string>& words,
                    const CurrentRequest& request) {
  return platform::file_exists(request.temp_packet_path) ||
         undo_pending(words[kDestinationWord]);
}

// Under the flag, after the destination's leftover was undone: a packet
// still under its temporary name, with no record, was packed and listed
// before the run stopped, and is packed again rather than lost.
void restore_temp_packet(const CurrentRequest& request) {
  if (!platform::file_exists(request.packet_path))
    platform::file_rename_noreplace(request.temp_packet_path,
                                    request.packet_path);
}

// A run killed as it gave the destination's busy flag back left the flag
// behind, and no later request may come for that destination: the request
// that run was doing takes the flag over (it is stale) and gives it back.
void free_flag_left_behind(PackerRun& run,
                           const std::vector<std::string>& words,
                           int case_index) {
  char flavour = flavour_of(words);
  if (is_loc(words) || (flavour != '#' && flavour != '^') ||
      run.group.find(words[kDestinationWord]) != nullptr)
    return;
  const CaseNames& names = kCaseNames[case_index];
  CurrentRequest request;
  request.busy_path =
      join_path(words[kDestinationWord], '.', names.busy_extension);
  request.busy_temp_path =
      join_path(words[kDestinationWord], '.', names.busy_temp_extension);
  BusyFlag flag;
  take_busy_flag(run, flag, request);
}

// Does the request with the names of `case_index`, and tells where it
// ended. A `resumed` request is the one a stopped run was doing: when its
// packet is gone, the stopped run had done it.
RequestResult do_request(PackerRun& run, std::vector<std::string>& words,
                         int case_index, bool resumed) {
  const CaseNames& names = kCaseNames[case_index];
  CurrentRequest request;
  request.flavour = flavour_of(words);
  request.archiver_name = words.size() > kArchiverWord
                              ? words[kArchiverWord]
                              : std::string(kDefaultArchiver);

  if (is_loc(words)) return move_local(run, words, resumed);

  const std::string& packet_base = words[kPacketWord];
  const std::string& destination = words[kDestinationWord];
  request.temp_packet_path =
      join_path(packet_base, '\0', names.temp_packet_extension);
  const bool flavour_known = request.flavour == '#' || request.flavour == '^';
  bool found = find_packet(words, names, request);
  const bool half_done =
      !found && flavour_known && left_half_done(words, request);
  if (!found && !half_done) {
    if (resumed) {
      free_flag_left_behind(run, words, case_index);
      return done();
    }
    return error(request.packet_path + " - Not found file to be sent");
  }

  request.flow_path = join_path(destination, '\0', names.flow_extension);
  if (!flavour_known) return done();

  for (std::size_t position : {kPacketWord, kBundleWord})
    if (is_option_word(words[position]))
      return error("Bad request word " + words[position]);

  request.busy_path = join_path(destination, '.', names.busy_extension);
  request.busy_temp_path =
      join_path(destination, '.', names.busy_temp_extension);
  const bool packs = request.archiver_name.has_value();
  HeldDestination* held = run.group.find(destination);
  // The group holds the destination for the same bundle: this request joins
  // it. Any other request there waits until the group is durable.
  if (held != nullptr &&
      !(held->packs && packs && held->case_index == case_index &&
        held->bundle_word == words[kBundleWord])) {
    run.group.commit();
    held = nullptr;
  }
  BusyFlag flag;
  if (held != nullptr) {
    // The run holds the flag already, and what it left there is its own.
    bsy_trace(request.busy_path);
  } else {
    RequestResult result = take_busy_flag(run, flag, request);
    if (!flag.held()) return result;
    if (undo_leftover(run.log, destination) == Leftover::Failed) return left();
  }
  if (half_done) {
    restore_temp_packet(request);
    if (!find_packet(words, names, request)) {
      if (resumed) return done();
      return error(request.packet_path + " - Not found file to be sent");
    }
  }
  FlowFile flow;
  if (!flow_open(run.log, flow, request.flow_path)) return error();
  if (held != nullptr) {
    PackUndo step(run.log);
    RequestResult result =
        pack(run, words, request, names, flow, step, /*joined=*/true);
    if (!step.settle()) result.not_recorded = true;
    if (result.where == RequestResult::Done)
      held->done.push_back(
          {words, request.packet_path, request.temp_packet_path});
    return result;
  }
  // As given: pack() steps the word past an emptied bundle.
  const std::string bundle_word = words[kBundleWord];
  HeldDestination& entry = run.group.hold(destination, std::move(flag));
  run.group.written(request.flow_path);
  run.group.written(bundle_word);
  entry.bundle_word = bundle_word;
  entry.case_index = case_index;
  entry.packs = packs;
  RequestResult result =
      packs ? pack(run, words, request, names, flow, entry.undo, false)
            : move_only(run, words, request, flow, entry.undo);
  if (result.where != RequestResult::Done) {
    if (!run.group.release(entry)) result.not_recorded = true;
    return result;
  }
  entry.done.push_back({words, request.packet_path,
                        packs ? request.temp_packet_path : std::string()});
  // The file as it is named now: a stepped bundle, or the moved packet.
  run.group.written(
      packs ? words[kBundleWord]
            : final_move_name(request.packet_path, words[kBundleWord]));
  return result;
}

}  // namespace

int request_case(const std::vector<std::string>& words) {
  char flavour = words[kFlavourWord][0];
  return flavour == 'd' || flavour == 'g' ? kLowerCase : kUpperCase;
}

bool process_line(PackerRun& run, std::vector<std::string>& words,
                  bool resumed) {
  if (words.size() < kMinWords) return true;
  int case_index = request_case(words);
  if (resumed && recorded_since(run, words, case_index)) {
    free_flag_left_behind(run, words, case_index);
    return true;
  }
  RequestResult result = do_request(run, words, case_index, resumed);
  return record_result(run, words, case_index, result);
}

bool leave_request(PackerRun& run, const std::vector<std::string>& words) {
  return record_result(run, words, request_case(words), left());
}

}  // namespace packer
