// What the process start of the POSIX layer tells the signal handling.
#pragma once

#include <sys/types.h>

namespace platform {

// The program run_process waits for, or 0: a stop signal is passed on to it.
void set_waited_child(pid_t pid);

}  // namespace platform
