#pragma once

#include <string>

#include "badmsg/ftn_address.h"

namespace badmsg_testing {

// The address as "zone:net/node.point", every field shown, for comparing.
inline std::string text_of(const badmsg::FtnAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
         std::to_string(a.node) + "." + std::to_string(a.point);
}

}  // namespace badmsg_testing
