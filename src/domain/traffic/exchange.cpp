#include "domain/traffic/exchange.h"

#include "domain/traffic/summary.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::traffic {

StatusClass ClassOf(const State& state, int status_code) {
  if (state == kStateFailed) return kStatusFailed;
  if (status_code == 0) return kStatusPending;
  if (status_code < 200) return kStatusInformational;
  if (status_code < 300) return kStatusSuccess;
  if (status_code < 400) return kStatusRedirect;
  if (status_code < 500) return kStatusClientError;
  return kStatusServerError;
}

std::string Exchange::Host() const { return request.url ? request.url->host : std::string(); }

std::string Exchange::Path() const {
  if (!request.url) return {};
  std::string path = request.url->EscapedPath();
  if (path.empty()) path = "/";
  if (!request.url->raw_query.empty()) path += "?" + request.url->raw_query;
  return path;
}

StatusClass Exchange::StatusClass() const { return ClassOf(state, StatusCode()); }

Summary Exchange::Summary(std::int64_t sequence) const {
  traffic::Summary row;
  row.id = id;
  row.sequence = sequence;
  row.origin = origin;
  row.scheme = scheme;
  row.state = state;
  row.client_address = client.address;
  row.client_process = client.process;
  row.server_address = server.address;
  row.method = request.method;
  row.host = Host();
  row.path = Path();
  row.status_code = StatusCode();
  row.status_class = StatusClass();
  row.request_size = request.body.size;
  row.request_kind = request.body.media_type.kind;
  row.started_at = started_at;
  row.time_to_first_byte_ms = static_cast<double>(timing.time_to_first_byte) / 1e6;
  row.total_ms = static_cast<double>(timing.total) / 1e6;
  row.mock = mock;
  row.intervention = intervention;
  row.stream = stream;
  row.chaos = chaos;
  row.chain = chain;
  row.MarkChaos();
  if (response) {
    row.response_size = response->body.size;
    row.response_kind = response->body.media_type.kind;
  } else {
    row.response_size = 0;
    row.response_kind = kKindEmpty;
  }
  if (failure) row.failure_message = failure->message.String();
  return row;
}

}  // namespace dravo::traffic
