#pragma once

// How a chain run sends one request: a step's attempt or a sign-in or refresh call.

#include <string>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/chain/run.h"
#include "domain/uptime/observation.h"
#include "l10n/error.h"

namespace dravo::chainrun {

struct Attempt {
  chain::AuthKind auth;  // "signIn" or "refresh"; empty for a step
  int index = -1;        // the step's position; -1 for a call of the sign-in
  chain::Step step;      // empty for a call of the sign-in
  apiclient::Request request;
  int number = 1;  // within the step, from 1
  // The run's values with the sign-in's values laid over them.
  std::vector<chain::Value> variables;
};

struct Response {
  uptime::Observation observation;     // a sent attempt that failed carries its failure here
  std::string exchange_id;             // of the recorded exchange; empty when none
  std::string url;                     // as resolved and requested; empty when unknown
  std::vector<chain::Value> captured;  // by the request's own capture rules
};

class Sender {
 public:
  virtual ~Sender() = default;
  // An error means that nothing was sent.
  virtual l10n::Result<Response> Send(const base::Context& ctx, const Attempt& attempt) = 0;
};

}  // namespace dravo::chainrun
