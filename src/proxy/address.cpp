#include "proxy/address.h"

#include "platform/network/address.h"

namespace dravo::proxy {

std::string FormatAddress(std::string_view host, int port) {
  return network::JoinHostPort(host, std::to_string(port));
}

std::string EndpointText(const tcp::endpoint& endpoint) {
  return network::JoinHostPort(endpoint.address().to_string(), std::to_string(endpoint.port()));
}

l10n::Error DescribeListenError(const error_code& ec, bool listening_failed,
                                std::string_view address) {
  std::string op = listening_failed ? "listen tcp " : "tcp ";
  l10n::Error cause = l10n::Error::Plain(op + std::string(address) + ": " + ec.message());
  if (listening_failed) {
    return l10n::Error::Wrap(cause, "proxy.error.address-use-another-program-choose",
                             {{"address", std::string(address)}});
  }
  return l10n::Error::Wrap(cause, "proxy.error.use-address", {{"address", std::string(address)}});
}

}  // namespace dravo::proxy
