#pragma once

// Building a chain from a discovered plan and the user's choices: linked values become run
// variables, unlinked secrets environment variables, and saved requests that already fit a step
// are reused. Nothing is written here; the caller saves what the composition holds.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/apiclient/environment.h"
#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/recorded/records.h"
#include "domain/uptime/assertion.h"
#include "l10n/error.h"

namespace dravo::recorded {

struct Choices {
  std::string name;                               // blank: derived from the step names
  std::map<std::string, std::string> step_names;  // exchange key to request name
  std::set<std::string> off;                      // link and use IDs switched off
  std::map<std::string, std::string> addresses;   // origin to variable; blank keeps the origin
  bool environment = false;  // unlinked secrets may become new environment variables
  bool sign_in = false;      // the suggested sign-in becomes the chain's authorization block
  std::function<std::string()> new_id;
};

struct Composed {
  apiclient::Request request;
  std::optional<Reuse> reuse;
};

struct Composition {
  chain::Chain chain;
  std::vector<Composed> composed;
  std::vector<apiclient::Request> created;
  std::vector<apiclient::Request> updated;
  std::vector<apiclient::Variable> variables;
  std::vector<Secret> secrets;
  int links = 0;
  int reused = 0;
  int kept = 0;
};

// The plan's problem as the error when it has one.
l10n::Result<Composition> Compose(const Choices& choices, const Plan& plan);

// What the composer gives before the chain is assembled; discovery previews it.
struct Steps {
  std::vector<Composed> composed;
  std::vector<std::string> names;
  std::map<std::string, std::string> variables;  // by link ID
  std::vector<apiclient::Variable> new_variables;
  std::vector<Secret> secrets;
  std::vector<apiclient::Request> updated;
  int links = 0;
  int kept = 0;
};
Steps ComposeSteps(const Choices& choices, const Plan& plan);

// One status assertion for a recorded status of 100-599, none otherwise.
std::vector<uptime::Assertion> Expectation(int status);

}  // namespace dravo::recorded
