#include "app/breakpoints/paused_exchange.h"

#include <algorithm>

#include "httpserver/headers.h"

namespace dravo::app {

std::vector<HeaderPair> ToPairs(const traffic::Header& header) {
  // std::map keeps its names in byte order already.
  std::vector<HeaderPair> pairs;
  for (const auto& [name, values] : header) {
    for (const auto& value : values) pairs.push_back({name, value});
  }
  return pairs;
}

traffic::Header FromPairs(const std::vector<HeaderPair>& pairs) {
  traffic::Header header;
  for (const auto& pair : pairs) {
    if (pair.name.empty()) continue;
    header[httpserver::CanonicalHeaderKey(pair.name)].push_back(pair.value);
  }
  return header;
}

proxy::Decision Aborted() {
  proxy::Decision aborted;
  aborted.abort = true;
  return aborted;
}

proxy::Decision Unchanged(const proxy::Paused& paused) {
  return proxy::Decision{.abort = false,
                         .method = paused.method,
                         .url = paused.url,
                         .status_code = paused.status_code,
                         .headers = paused.headers,
                         .body = {},
                         .body_changed = false};
}

proxy::Decision ToProxyDecision(const proxy::Paused& paused, const PauseDecision& decision) {
  if (decision.abort) return Aborted();
  if (!decision.headers && decision.method.empty() && decision.url.empty()) {
    return Unchanged(paused);
  }
  proxy::Decision out = Unchanged(paused);
  if (!decision.method.empty()) out.method = decision.method;
  if (!decision.url.empty()) out.url = decision.url;
  if (decision.status_code != 0) out.status_code = decision.status_code;
  if (decision.headers) out.headers = FromPairs(*decision.headers);
  if (paused.body_editable && decision.body_changed) {
    out.body = decision.body;
    out.body_changed = true;
  }
  return out;
}

}  // namespace dravo::app
