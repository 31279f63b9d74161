// Reading compress.cfg into the archiver table, without and with an
// archiver directory, which may only change the templates.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "packer/archivers.h"

using fuzz_support::check;

namespace {

bool has_line_end(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

void check_table(const packer::ArchiverTable& table, int result) {
  check(table.entries.size() <= packer::kMaxArchivers, "too many archivers");
  // A plain file never fails to read, so only the blocks decide.
  check(result == (table.entries.empty() ? 0 : 1), "wrong result");
  for (const packer::ArchiverEntry& entry : table.entries) {
    check(entry.sig_length == entry.sig_bytes.size(),
          "sig_length is not the signature's size");
    check(!entry.name.empty(), "an archiver without a name");
    check(entry.name.find_first_of(" \t;\r\n") == std::string::npos,
          "a delimiter in an archiver's name");
    if (entry.command) {
      check(!has_line_end(*entry.command), "a line end in a template");
      check(entry.command->empty() || (entry.command->front() != ' ' &&
                                       entry.command->front() != '\t'),
            "a template that starts with a blank");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The path is built once per process, and building it creates the scratch directory on the first
  // run.
  static const std::string path = fuzz_support::scratch_path("compress.cfg");
  static const std::optional<std::string> kArchiverDir = "/opt/arc/";
  // Each run replaces the file with the raw input, so both loads below read the same bytes.
  fuzz_support::write_file(
      path, std::string_view(reinterpret_cast<const char*>(data), size));

  packer::ArchiverTable plain;
  // With "Add" as the keyword, only "Add" (or "W32 Add") lines in a block set its template, and no
  // directory is given.
  int plain_result = packer::load_archivers(plain, "Add", std::nullopt, path);
  check_table(plain, plain_result);

  packer::ArchiverTable in_dir;
  // The same file and keyword are loaded again, with the directory, so any difference between the
  // two tables comes from the directory.
  int in_dir_result = packer::load_archivers(in_dir, "Add", kArchiverDir, path);
  check_table(in_dir, in_dir_result);

  // The directory goes in front of every template that names no directory
  // of its own and is not empty; nothing else changes.
  check(in_dir_result == plain_result, "the directory changes the result");
  check(in_dir.entries.size() == plain.entries.size(),
        "the directory changes the number of archivers");
  // Entries are compared by index, so the directory must not change their order either.
  for (std::size_t i = 0; i < plain.entries.size(); ++i) {
    const packer::ArchiverEntry& a = plain.entries[i];
    const packer::ArchiverEntry& b = in_dir.entries[i];
    check(a.name == b.name && a.sig_offset == b.sig_offset &&
              a.sig_length == b.sig_length && a.sig_bytes == b.sig_bytes,
          "the directory changes more than the template");
    check(a.command.has_value() == b.command.has_value(),
          "the directory changes whether there is a template");
    if (!a.command) continue;
    // A template is expected to get the directory in front only when it is not empty and holds no
    // '/'. For example, "arj a %a" becomes "/opt/arc/arj a %a", while "bin/arj a" and an empty
    // template stay as they are.
    bool prefixed =
        !a.command->empty() && a.command->find('/') == std::string::npos;
    // The expected text is a plain concatenation, which works because kArchiverDir already ends in
    // '/'.
    check(*b.command == (prefixed ? *kArchiverDir + *a.command : *a.command),
          "the directory is not put where it belongs");
  }
  return 0;
}
