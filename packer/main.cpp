#include <string>
#include <vector>

#include "packer/driver.h"

int main(int argc, char** argv) {
  return packer::pelgrin_main(std::vector<std::string>(argv, argv + argc));
}
