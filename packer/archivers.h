// The archiver table: which archivers the packer may start, how a bundle of
// each is recognised, and how each is told to add a file to a bundle. The
// packer knows no archiver by itself; all of this comes from compress.cfg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace packer {

constexpr std::size_t kMaxArchivers = 40;

struct ArchiverEntry {
  std::string name;
  // The template of the requested keyword's line, with the archiver
  // directory already in front where it applies; none while the block had
  // no such line.
  std::optional<std::string> command;
  // Where the signature lies: from the start of the bundle when 0 or more,
  // back from its end when negative (-1 is the last byte).
  std::int32_t sig_offset = 0;
  std::uint32_t sig_length = 0;  // 0: no signature, never selected
  std::string sig_bytes;         // sig_length bytes
};

// The archivers in the order of their blocks in the file, at most
// kMaxArchivers of them.
struct ArchiverTable {
  std::vector<ArchiverEntry> entries;
};

// Reads the configuration file `config_path` into `table`, replacing what it
// held. A block runs from an "Archiver" line to an "End" line; in it, the
// line of `keyword` (also after "W32") gives the template and "Ident" the
// signature. With `archiver_dir`, that text is put directly in front of every
// template that holds no path separator (an empty template stays empty).
// Reading stops after the 40th block.
// Returns 1 when the file was read and closed without error and 1 to 40
// blocks were closed by "End"; otherwise 0, and the table then holds the
// blocks closed before the failure. Writes no message.
int load_archivers(ArchiverTable& table, std::string_view keyword,
                   const std::optional<std::string>& archiver_dir,
                   const std::string& config_path);

}  // namespace packer
