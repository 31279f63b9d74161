// What every fuzz target needs around the call it fuzzes: a private
// directory for the files the code under test reads, and a way to fail
// that libFuzzer reports with the input that caused it.
#pragma once

#include <string>
#include <string_view>

namespace fuzz_support {

// The private temporary directory of this process, made on the first call
// and removed with everything in it when the process exits normally. A
// crashed run leaves it behind, next to the crash input.
const std::string& scratch_dir();

// The path of `name` in scratch_dir().
std::string scratch_path(std::string_view name);

// Replaces the file at `path` with a new file holding `data`. Aborts when
// the file cannot be written: a target that cannot set up its input tests
// nothing.
void write_file(const std::string& path, std::string_view data);

// The whole content of the file at `path`. Aborts when it cannot be read.
std::string read_file(const std::string& path);

// Sends standard output to /dev/null, once per process: the code under
// test reports wrong input there, and a fuzz run would drown in it.
void silence_stdout();

// When `condition` is false, prints `what` to standard error and aborts;
// libFuzzer then reports a crash and keeps the input.
void check(bool condition, const char* what);

}  // namespace fuzz_support
