#include "platform/tlsprobe/target.h"

#include "platform/network/address.h"

namespace dravo::tlsprobe {

std::string Target::Address() const {
  return network::JoinHostPort(host, std::to_string(port == 0 ? 443 : port));
}

}  // namespace dravo::tlsprobe
