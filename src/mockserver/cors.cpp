#include "mockserver/cors.h"

#include <boost/url/parse.hpp>

#include "base/strings.h"
#include "httpserver/headers.h"
#include "platform/network/host.h"

namespace dravo::mockserver {

bool TrustedOrigin(std::string_view origin) {
  if (auto url = boost::urls::parse_uri(origin); !url || !url->has_authority()) return false;
  // The host as written, to the end of the authority: the URL parser stops at a leading address.
  auto host = network::UrlHost(origin);
  if (!host || host->empty()) return false;
  std::string name = base::AsciiLower(*host);
  if (name == "localhost" || name.ends_with(".localhost") || name.ends_with(".local")) {
    return true;
  }
  auto kind = network::KindOfHost(name);
  return kind == network::HostKind::kLoopback || kind == network::HostKind::kLocalNetwork;
}

bool AllowOrigin(traffic::Header& response, const traffic::Header& request) {
  auto origin = httpserver::HeaderValue(request, "Origin");
  if (!origin || !TrustedOrigin(*origin)) return false;
  httpserver::SetHeader(response, "Access-Control-Allow-Origin", std::string(*origin));
  httpserver::SetHeader(response, "Access-Control-Allow-Credentials", "true");
  httpserver::SetHeader(response, "Access-Control-Expose-Headers", "*");
  httpserver::AddHeader(response, "Vary", "Origin");
  return true;
}

bool IsPreflight(std::string_view method, const traffic::Header& request) {
  return method == "OPTIONS" && httpserver::HeaderValue(request, "Origin") &&
         httpserver::HeaderValue(request, "Access-Control-Request-Method");
}

void PreflightHeaders(traffic::Header& response, const traffic::Header& request) {
  auto method = httpserver::HeaderValue(request, "Access-Control-Request-Method");
  httpserver::SetHeader(response, "Access-Control-Allow-Methods", std::string(method.value_or("")));
  if (auto headers = httpserver::HeaderValue(request, "Access-Control-Request-Headers")) {
    httpserver::SetHeader(response, "Access-Control-Allow-Headers", std::string(*headers));
  }
  httpserver::SetHeader(response, "Access-Control-Max-Age", "600");
  httpserver::AddHeader(response, "Vary", "Access-Control-Request-Method");
  httpserver::AddHeader(response, "Vary", "Access-Control-Request-Headers");
}

}  // namespace dravo::mockserver
