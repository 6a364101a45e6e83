#include "mockserver/cors.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include "base/strings.h"
#include "httpserver/headers.h"

namespace dravo::mockserver {
namespace {

namespace ip = boost::asio::ip;

bool InNet(const ip::address_v4& a, std::uint32_t net, int bits) {
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (a.to_uint() & mask) == (net & mask);
}

bool LocalAddress(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return LocalAddress(ip::make_address_v4(ip::v4_mapped, address.to_v6()));
  }
  if (address.is_loopback()) return true;
  if (address.is_v4()) {
    auto a = address.to_v4();
    return InNet(a, 0x0A000000, 8) || InNet(a, 0xAC100000, 12) || InNet(a, 0xC0A80000, 16) ||
           InNet(a, 0xA9FE0000, 16);
  }
  auto bytes = address.to_v6().to_bytes();
  bool unique_local = (bytes[0] & 0xFE) == 0xFC;                    // fc00::/7
  bool link_local = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;  // fe80::/10
  return unique_local || link_local;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool TrustedOrigin(std::string_view origin) {
  auto url = boost::urls::parse_uri(origin);
  if (!url || !url->has_authority()) return false;
  std::string host = Lower(url->host());
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return false;
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local")) {
    return true;
  }
  boost::system::error_code ec;
  auto address = ip::make_address(host, ec);
  return !ec && LocalAddress(address);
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
