#pragma once

// Studying a selection of recorded exchanges: which are steps, which response values later
// requests send (links), which matches were not linked and why, and a sign-in suggestion.

#include <map>
#include <string>
#include <vector>

#include "domain/apiclient/environment.h"
#include "domain/recorded/records.h"

namespace dravo::recorded {

// Never fails: a plan that cannot be made carries its problem.
Plan Discover(const std::vector<Exchange>& exchanges, const std::map<std::string, bool>& include,
              const std::vector<apiclient::Variable>& variables,
              const std::vector<Existing>& existing);

// Why an exchange is service traffic rather than a step; empty for API traffic.
ServiceReason Classify(const Exchange& exchange, const std::vector<std::string>& api_hosts);

struct Occurrence {
  std::size_t step = 0;
  std::size_t order = 0;
  apiclient::CaptureSource from;
  std::string path;
  std::string key;
  std::string parent;
};

struct ResponseValue {
  std::string value;
  Occurrence occurrence;
};

// The values of a 2xx response: JSON body strings and numbers, cookies it sets and the headers
// worth linking. At most `limit` values are read.
std::vector<ResponseValue> ResponseValues(const Exchange& exchange, std::size_t step,
                                          std::size_t limit);

}  // namespace dravo::recorded
