/*
 * Copies the whole command line, argument 0 included, into strings and returns run_pelgrin's exit
 * code.
 */
#include <string>
#include <vector>

#include "packer/pelgrin.h"

int main(int argc, char** argv) {
  return packer::run_pelgrin(std::vector<std::string>(argv, argv + argc));
}
