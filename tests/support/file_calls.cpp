// Makes the file calls our programs make, one option each, in the order
// given, so a test can see what the fault shim does to them. Every failed
// call prints "CALL FILE ERRNO" on standard output and the exit code is
// then 4; it is 2 for an unknown option or a program --run cannot start.
//   --write=FILE:TEXT     open FILE to append, write TEXT, close; a ',' in
//                         TEXT separates pieces written one call each
//   --fwrite=FILE:TEXT    the same through stdio: fopen "abe", fwrite each
//                         piece, fflush, fclose
//   --rename=FROM:TO      rename
//   --renameat2=FROM:TO   renameat2 without replacing
//   --link=FROM:TO        link
//   --unlink=FILE         unlink
//   --remove=FILE         remove
//   --read=FILE           open FILE to read, close: a call that changes
//                         nothing
//   --copy=FROM:TO        create TO, copy FROM into it with one
//                         copy_file_range, close
//   --sync=FILE           open FILE to append, fsync, close
//   --fdatasync=FILE      the same with fdatasync, syncfs or
//   --syncfs=FILE         sync_file_range (of the whole file, waiting for
//   --sync-range=FILE     its writes)
//   --truncate=FILE       open FILE to write, ftruncate it to nothing, close
//   --mkdir=DIR           mkdir
//   --rmdir=DIR           rmdir
//   --env=NAME            print "NAME=value", or "NAME unset"
//   --run PROGRAM ARG...  last: start PROGRAM with the argument vector
//                         ARG... and this environment, print "ended CODE"
//                         with its exit code once it ended, and end with
//                         that code unless a call failed before
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool report(const char* call, const std::string& file) {
  std::printf("%s %s %d\n", call, file.c_str(), errno);
  return false;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0, end;
  while ((end = text.find(separator, start)) != std::string::npos) {
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Splits "A:B" at the first ':'; B is empty when there is none.
void pair(const std::string& text, std::string& a, std::string& b) {
  std::size_t colon = text.find(':');
  a = text.substr(0, colon);
  b = colon == std::string::npos ? "" : text.substr(colon + 1);
}

bool write_file(const std::string& file, const std::string& text) {
  int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return report("open", file);
  bool ok = true;
  for (const std::string& piece : split(text, ','))
    if (::write(fd, piece.data(), piece.size()) !=
        static_cast<ssize_t>(piece.size()))
      ok = report("write", file);
  if (::close(fd) != 0) {
    ok = report("close", file);
    // Linux frees the descriptor even when close fails, and the programs
    // count on that: one still open here was leaked by the shim.
    if (::fcntl(fd, F_GETFD) != -1)
      std::printf("still open %s\n", file.c_str());
  }
  return ok;
}

// Opens `file` with `flags`, makes `call` on the descriptor, closes.
bool on_descriptor(const std::string& file, int flags, const char* name,
                   int (*call)(int)) {
  int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return report("open", file);
  bool ok = call(fd) == 0 || report(name, file);
  ::close(fd);
  return ok;
}

int truncate_all(int fd) { return ::ftruncate(fd, 0); }

int nothing(int) { return 0; }

int sync_fs(int fd) { return ::syncfs(fd); }

int sync_range(int fd) {
  return ::sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER);
}

bool copy_file(const std::string& paths) {
  std::string from, to;
  pair(paths, from, to);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return report("open", from);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return report("open", to);
  }
  bool ok = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0) >= 0 ||
            report("copy_file_range", to);
  ::close(out);
  ::close(in);
  return ok;
}

bool fwrite_file(const std::string& file, const std::string& text) {
  FILE* stream = std::fopen(file.c_str(), "abe");
  if (stream == nullptr) return report("fopen", file);
  bool ok = true;
  for (const std::string& piece : split(text, ','))
    if (std::fwrite(piece.data(), 1, piece.size(), stream) != piece.size())
      ok = report("fwrite", file);
  if (std::fflush(stream) != 0) ok = report("fflush", file);
  if (std::fclose(stream) != 0) ok = report("fclose", file);
  return ok;
}

int rename_plain(const char* from, const char* to) {
  return ::rename(from, to);
}

int rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int make_link(const char* from, const char* to) { return ::link(from, to); }

bool two_paths(const char* call, int (*make)(const char*, const char*),
               const std::string& paths) {
  std::string from, to;
  pair(paths, from, to);
  return make(from.c_str(), to.c_str()) == 0 || report(call, from);
}

void print_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value != nullptr)
    std::printf("%s=%s\n", name.c_str(), value);
  else
    std::printf("%s unset\n", name.c_str());
}

int run(std::vector<char*> args) {
  if (args.empty()) return 2;
  char* program = args.front();
  args.erase(args.begin());
  args.push_back(nullptr);
  // The child's output must come after ours.
  std::fflush(stdout);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program, nullptr, nullptr, args.data(), environ) != 0)
    return 2;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 2;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("ended %d\n", code);
  return code;
}

bool starts(const std::string& arg, const char* prefix, std::string& rest) {
  std::string p = prefix;
  if (arg.compare(0, p.size(), p) != 0) return false;
  rest = arg.substr(p.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], rest, file, text;
    if (arg == "--run") {
      int code = run(std::vector<char*>(argv + i + 1, argv + argc));
      return ok ? code : 4;
    }
    if (starts(arg, "--write=", rest)) {
      pair(rest, file, text);
      ok = write_file(file, text) && ok;
    } else if (starts(arg, "--fwrite=", rest)) {
      pair(rest, file, text);
      ok = fwrite_file(file, text) && ok;
    } else if (starts(arg, "--rename=", rest)) {
      ok = two_paths("rename", rename_plain, rest) && ok;
    } else if (starts(arg, "--renameat2=", rest)) {
      ok = two_paths("renameat2", rename_noreplace, rest) && ok;
    } else if (starts(arg, "--link=", rest)) {
      ok = two_paths("link", make_link, rest) && ok;
    } else if (starts(arg, "--unlink=", rest)) {
      ok = (::unlink(rest.c_str()) == 0 || report("unlink", rest)) && ok;
    } else if (starts(arg, "--remove=", rest)) {
      ok = (std::remove(rest.c_str()) == 0 || report("remove", rest)) && ok;
    } else if (starts(arg, "--read=", rest)) {
      ok = on_descriptor(rest, O_RDONLY, "read", nothing) && ok;
    } else if (starts(arg, "--copy=", rest)) {
      ok = copy_file(rest) && ok;
    } else if (starts(arg, "--sync=", rest)) {
      ok = on_descriptor(rest, O_WRONLY | O_APPEND, "fsync", ::fsync) && ok;
    } else if (starts(arg, "--fdatasync=", rest)) {
      ok = on_descriptor(rest, O_WRONLY | O_APPEND, "fdatasync", ::fdatasync) &&
           ok;
    } else if (starts(arg, "--syncfs=", rest)) {
      ok = on_descriptor(rest, O_WRONLY | O_APPEND, "syncfs", sync_fs) && ok;
    } else if (starts(arg, "--sync-range=", rest)) {
      ok = on_descriptor(rest, O_WRONLY | O_APPEND, "sync_file_range",
                         sync_range) &&
           ok;
    } else if (starts(arg, "--truncate=", rest)) {
      ok = on_descriptor(rest, O_WRONLY, "ftruncate", truncate_all) && ok;
    } else if (starts(arg, "--mkdir=", rest)) {
      ok = (::mkdir(rest.c_str(), 0777) == 0 || report("mkdir", rest)) && ok;
    } else if (starts(arg, "--rmdir=", rest)) {
      ok = (::rmdir(rest.c_str()) == 0 || report("rmdir", rest)) && ok;
    } else if (starts(arg, "--env=", rest)) {
      print_env(rest);
    } else {
      std::printf("unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  return ok ? 0 : 4;
}
