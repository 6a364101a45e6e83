#include "requester/redirect.h"

#include <algorithm>

namespace dravo::requester {

namespace {

bool SameOrBelow(const std::string& host, const std::string& parent) {
  if (host == parent) return true;
  return host.size() > parent.size() && host.ends_with(parent) &&
         host[host.size() - parent.size() - 1] == '.';
}

bool HoldsSecret(const std::vector<std::string>& values, const std::vector<std::string>& secrets) {
  return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
    return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
      return !secret.empty() && value.find(secret) != std::string::npos;
    });
  });
}

}  // namespace

bool Followed(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HopRequest NextRequest(const HopRequest& first, const HopRequest& current, long status,
                       Address target, const Credentials& credentials) {
  HopRequest next = current;
  if (status == 301 || status == 302 || status == 303) {
    if (current.method != "HEAD") next.method = "GET";
    next.body.clear();
  }
  const bool leaves =
      !SameOrBelow(target.Hostname(), first.url.Hostname()) ||
      ((first.url.scheme == "https" || current.url.scheme == "https") && target.scheme == "http");
  next.headers.clear();
  for (const auto& [name, values] : first.headers) {
    // The host on the wire is the target's.
    if (name == "Host") continue;
    if (leaves &&
        (name == "Authorization" || name == "Www-Authenticate" || name == "Cookie" ||
         name == credentials.api_key_header || HoldsSecret(values, credentials.secrets))) {
      continue;
    }
    next.headers[name] = values;
  }
  next.url = std::move(target);
  next.addresses.clear();
  return next;
}

}  // namespace dravo::requester
