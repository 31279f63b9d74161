/*
 * Passes the command line to run_dunmoc and turns running out of memory into kExitNoMemory.
 */
#include <new>
#include <string>
#include <vector>

#include "badmsg/dunmoc.h"

int main(int argc, char** argv) {
  try {
    return badmsg::run_dunmoc(std::vector<std::string>(argv, argv + argc));
  } catch (const std::bad_alloc&) {
    return badmsg::report_out_of_memory();
  }
}
