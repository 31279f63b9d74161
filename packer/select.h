// Choosing the archiver for a bundle and building its command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/archivers.h"

namespace packer {

// Chooses the archiver for `bundle_path` and returns the argument vector
// that adds `temp_packet_path` to it: 1 to 20 items, item 0 the program.
// A bundle with content is recognised by its signature bytes, and only an
// archiver whose signature is found may extend it; an absent or empty
// bundle takes the entry named `archiver_name` (letter case ignored).
// Among several matches the entry that stands last wins; entries without a
// template or a signature are never chosen. In the chosen template, a word
// after the program that starts with "%a" becomes `bundle_path` and one
// that starts with "%f" becomes `temp_packet_path`. Returns none when no
// entry matches, or when the template has no word, more than 20 words or
// more than 4096 characters. Writes no message.
std::optional<std::vector<std::string>> select_archiver(
    const ArchiverTable& table, const std::string& bundle_path,
    const std::string& archiver_name, const std::string& temp_packet_path);

}  // namespace packer
