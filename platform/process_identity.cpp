/*
 * Makes a host name into one word of printable ASCII for a process identity.
 */
#include "platform/process_identity.h"

namespace platform {

std::string identity_host(std::string_view name) {
  std::string result(name.substr(0, kMaxHostLength));
  // For example, "my host" becomes "my_host".
  for (char& c : result)
    if (c <= ' ' || c > '~') c = '_';
  return result;
}

}  // namespace platform
