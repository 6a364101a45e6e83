#pragma once

// Recorded exchanges for the discovery and composition tests.

#include <string>
#include <utility>
#include <vector>

#include "domain/recorded/records.h"

namespace dravo::recorded::testing {

inline constexpr const char* kHost = "https://api.example.com";

inline std::string At(std::string path) { return kHost + path; }

inline apiclient::KeyValue On(std::string key, std::string value) {
  return {std::move(key), std::move(value), true, ""};
}

inline Exchange Call(std::string key, std::string method, std::string url, int status = 200,
                     std::string body = "") {
  Exchange exchange;
  exchange.key = std::move(key);
  exchange.request.method = std::move(method);
  exchange.request.url = std::move(url);
  exchange.request.body.mode = "none";
  exchange.status = status;
  exchange.body = std::move(body);
  exchange.content_type = "application/json";
  return exchange;
}

inline Exchange WithJSON(Exchange exchange, std::string text) {
  exchange.request.body.mode = "json";
  exchange.request.body.text = std::move(text);
  return exchange;
}

inline Exchange WithQuery(Exchange exchange, std::string key, std::string value) {
  exchange.request.query.push_back(On(std::move(key), std::move(value)));
  return exchange;
}

inline Exchange WithHeader(Exchange exchange, std::string name, std::string value) {
  exchange.request.headers.push_back(On(std::move(name), std::move(value)));
  return exchange;
}

}  // namespace dravo::recorded::testing
