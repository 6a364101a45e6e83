#pragma once

// Shared by the tests of this library.

#include <string>

#include "domain/traffic/exchange.h"

namespace dravo::app {

// A completed proxied GET of http://api.test:8080 + path answered 200 with the JSON body by
// 127.0.0.1:8080; each call takes the next identifier and a second later start.
inline int counter = 0;

inline traffic::Exchange JSONExchange(std::string body, std::string path = "/users/7") {
  traffic::Exchange e;
  e.id = traffic::ID("x" + std::to_string(++counter));
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTP;
  e.state = traffic::kStateCompleted;
  e.server.address = "127.0.0.1:8080";
  e.request.method = "get";
  traffic::URL url;
  url.scheme = "http";
  url.host = "api.test:8080";
  url.SetEscapedPath(path);
  e.request.url = url;
  e.request.proto = "HTTP/1.1";
  traffic::Response r;
  r.status_code = 200;
  r.proto = "HTTP/1.1";
  r.headers = {{"Content-Type", {"application/json"}}};
  r.body.size = static_cast<std::int64_t>(body.size());
  r.body.media_type = {.essence = "application/json", .charset = "", .kind = traffic::kKindJSON};
  r.body.inline_bytes = std::move(body);
  e.response = r;
  e.started_at = base::FromUnixMillis(1'700'000'000'000 + counter * 1000LL);
  return e;
}

}  // namespace dravo::app
