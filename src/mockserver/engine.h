#pragma once

// The request handler of one run of a mock server (internal): the hit, CORS, the answer or the
// miss problem, the reply with its placeholders, body and delay, and the chaos steps of the
// reply path.

#include <stop_token>

#include "httpserver/client_conn.h"
#include "mockserver/server.h"

namespace dravo::mockserver {

using httpserver::IncomingRequest;
using httpserver::ResponseWriter;
using httpserver::Task;

class Engine final : public httpserver::Handler {
 public:
  // `options` outlive the engine; `lifetime` ends when the run stops.
  Engine(const Options& options, std::stop_token lifetime)
      : options_(options), lifetime_(std::move(lifetime)) {}

  Task<void> ServeHTTP(ResponseWriter& writer, IncomingRequest& request) override;

 private:
  const Options& options_;
  std::stop_token lifetime_;
};

}  // namespace dravo::mockserver
