#include "testing/exchanges.h"

#include <utility>

#include "base/time.h"

namespace dravo::testing {

traffic::Exchange CompletedExchange(std::string id, std::string host, std::string path,
                                    int status) {
  traffic::Exchange e;
  e.id = traffic::ID(std::move(id));
  e.origin = traffic::kOriginProxy;
  e.scheme = traffic::kSchemeHTTP;
  e.state = traffic::kStateCompleted;
  e.request.method = "GET";
  e.request.url = traffic::URL{};
  e.request.url->scheme = "http";
  e.request.url->host = std::move(host);
  e.request.url->path = std::move(path);
  if (status != 0) {
    e.response = traffic::Response{};
    e.response->status_code = status;
  }
  e.started_at = base::Now();
  return e;
}

}  // namespace dravo::testing
