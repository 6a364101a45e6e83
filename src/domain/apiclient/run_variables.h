#pragma once

// Values captured in a session (run variables) and how they meet an environment: updates written
// into it, and the overlay that resolution runs against.

#include <string>
#include <vector>

#include "base/time.h"
#include "domain/apiclient/capture.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"

namespace dravo::apiclient {

// Kept in memory by the session, never in files.
struct RunVariable {
  std::string key;
  std::string value;
  bool secret = false;
  RequestID request_id;  // the request whose response gave it
  std::string request;   // that request's name
  CaptureSource source;
  std::string path;  // the rule's path
  base::Time at{};

  friend bool operator==(const RunVariable&, const RunVariable&) = default;
};

// One run variable per captured result, from the rules of `request` (the request whose
// captures gave the results).
std::vector<RunVariable> RunVariablesFrom(const std::vector<Captured>& results, base::Time at,
                                          const Request& request);

// Fresh values replace those of the same key in place; new keys go to the end.
std::vector<RunVariable> MergeRunVariables(std::vector<RunVariable> current,
                                           const std::vector<RunVariable>& fresh);

// The captured results marked for the environment, as enabled variables.
std::vector<Variable> EnvironmentUpdates(const std::vector<Captured>& results);

struct UpdatedVariables {
  std::vector<Variable> variables;
  bool changed = false;  // the caller saves the environment only then
};

// Updates take effect by key: a known variable keeps its key and enabled flag, takes the value,
// and never loses its secret flag; an unknown key is appended.
UpdatedVariables UpdateEnvironmentVariables(std::vector<Variable> variables,
                                            const std::vector<Variable>& updates);

// The environment's variables, then the run variables (enabled) so that they win; a run
// variable is secret when it is, or when a secret environment variable has its key.
std::vector<Variable> Overlay(const std::vector<Variable>& environment,
                              const std::vector<RunVariable>& run);

}  // namespace dravo::apiclient
