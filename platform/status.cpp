/*
 * Turns a Status's C error number into the C library's message.
 */
#include "platform/status.h"

#include <cstring>

namespace platform {

std::string error_text(const Status& status) {
  return std::strerror(status.code);
}

}  // namespace platform
