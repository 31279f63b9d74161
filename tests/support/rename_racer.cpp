// Races other processes to take flag files the way the packer takes a busy
// flag: create the shared temporary name, then rename it onto the flag name
// without replacing. Usage: rename_racer DIR ROUNDS ID. Writes the rounds it
// won, one a line, to DIR/won.ID.
#include <fstream>
#include <string>

#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string dir = argv[1];
  int rounds = std::stoi(argv[2]);
  std::ofstream won(dir + "/won." + argv[3]);
  for (int round = 0; round < rounds; ++round) {
    std::string temp = dir + "/" + std::to_string(round) + ".tmp";
    std::string flag = dir + "/" + std::to_string(round) + ".flag";
    platform::file_create_exclusive(temp);
    if (platform::file_rename_noreplace(temp, flag).ok())
      won << round << "\n";
    else
      platform::file_delete(temp);
  }
  return won.good() ? 0 : 1;
}
