// The OS's own clock: each OS implements it, and local_now() reads it
// unless a fixed time is set. Included by the clock's files only.
#pragma once

#include "platform/clock.h"

namespace platform {

LocalTime os_local_now();

}  // namespace platform
