#include "requester/lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dravo::requester {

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
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (ai->ai_family == AF_INET)
      raw = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    if (ai->ai_family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    }
    if (raw == nullptr || ::inet_ntop(ai->ai_family, raw, text, sizeof text) == nullptr) continue;
    auto address = network::Address::Parse(text);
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
