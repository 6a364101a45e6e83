#include "requester/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dravo::requester {

std::optional<network::Address> AddressOf(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address->sa_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  if (address->sa_family == AF_INET6) {
    raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  }
  if (raw == nullptr || ::inet_ntop(address->sa_family, raw, text, sizeof text) == nullptr) {
    return std::nullopt;
  }
  return network::Address::Parse(text);
}

Lookup SystemLookup(const base::Context&, std::string_view host) {
  Lookup out;
  const std::string name(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = name.find('\0') == std::string::npos
                     ? ::getaddrinfo(name.c_str(), nullptr, &hints, &list)
                     : EAI_NONAME;
  if (rc != 0) {
    out.outcome = rc == EAI_NONAME || rc == EAI_NODATA ? Lookup::Outcome::kNotFound
                                                       : Lookup::Outcome::kFailed;
    out.error = "lookup " + name + ": " +
                (rc == EAI_SYSTEM ? std::strerror(errno) : std::string(::gai_strerror(rc)));
    return out;
  }
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    auto address = AddressOf(ai->ai_addr);
    if (address &&
        std::find(out.addresses.begin(), out.addresses.end(), *address) == out.addresses.end()) {
      out.addresses.push_back(*address);
    }
  }
  ::freeaddrinfo(list);
  if (out.addresses.empty()) {
    out.outcome = Lookup::Outcome::kNotFound;
    out.error = "lookup " + name + ": no such host";
  }
  return out;
}

}  // namespace dravo::requester
