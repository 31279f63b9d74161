// Starts a real archiver that is to be killed at a fixed point of its work:
//   killer --after=CALL:PATH --report=FILE [--kill-parent] PROGRAM ARGS...
// runs PROGRAM (searched on PATH) in this process with the kill shim loaded,
// which ends it by SIGKILL right after that file operation and first writes
// "CALL PATH" to FILE (see kill_shim.cpp); with --kill-parent it kills the
// program that started it too. An archiver that never reaches the point
// ends as it would have, and FILE is not written.
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--after=", 0) == 0)
      ::setenv("NODETOOLS_KILL_AFTER", argv[i] + 8, 1);
    else if (arg.rfind("--report=", 0) == 0)
      ::setenv("NODETOOLS_KILL_REPORT", argv[i] + 9, 1);
    else if (arg == "--kill-parent")
      ::setenv("NODETOOLS_KILL_PARENT", "1", 1);
    else
      break;
  }
  if (i == argc) return 2;
  ::setenv("LD_PRELOAD", KILL_SHIM_PATH, 1);
  ::execvp(argv[i], argv + i);
  return 127;
}
