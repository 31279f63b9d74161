// Starts a real archiver that is to be killed at a fixed point of its work:
//   killer --after=CALL:PATH --report=FILE [--kill-parent] PROGRAM ARGS...
// runs PROGRAM (searched on PATH) in this process with the fault shim
// loaded, which ends it by SIGKILL right after the first file operation CALL
// (an operation of the shim's rules: unlink, rename, open...) on PATH that
// succeeds, and first writes "CALL PATH" to FILE; with --kill-parent it
// kills the program that started it first. An archiver that never reaches
// the point ends as it would have, and FILE is not written.
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--after=", 0) == 0)
      ::setenv("FAULT_SHIM_STOP", ("SIGKILL:after:" + arg.substr(8)).c_str(),
               1);
    else if (arg.rfind("--report=", 0) == 0)
      ::setenv("FAULT_SHIM_REPORT", argv[i] + 9, 1);
    else if (arg == "--kill-parent")
      ::setenv("FAULT_SHIM_STOP_TARGET", "parent", 1);
    else
      break;
  }
  if (i == argc) return 2;
  // The archiver may be a script that starts the real program.
  ::setenv("FAULT_SHIM_SCOPE", "all", 1);
  ::setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
  ::execvp(argv[i], argv + i);
  return 127;
}
