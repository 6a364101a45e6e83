#pragma once

// One observation of a request monitor: its request sent with the variables of the target's
// environment, secrets masked in everything that is kept.

#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/traffic/exchange.h"
#include "domain/uptime/chain_beat.h"
#include "domain/uptime/observation.h"
#include "platform/storage/vault/monitor_entry.h"
#include "requester/executor.h"

namespace dravo::vault {
class Environments;
}  // namespace dravo::vault

namespace dravo::app {

struct Observed {
  uptime::Observation observation{};
  std::optional<traffic::Exchange> exchange{};  // origin "uptime", masked; none when not sent
  std::vector<std::string> secrets{};           // with their encoded forms
  std::optional<uptime::ChainBeat> chain{};
  std::string step{};  // the chain step that broke
  bool environment_missing = false;
};

// Never fails: a check that cannot be sent is an observation with the cause "not-sent". A
// request whose variables are not all defined is not sent at all. `monitor` carries the
// environment of the target.
Observed ObserveRequest(const base::Context& ctx, const requester::Executor& executor,
                        vault::Environments& environments, base::Time at,
                        const vault::MonitorEntry& monitor);

// Variable names as failure messages list them: ", " between.
std::string JoinedNames(const std::vector<std::string>& names);

// The observation of a check whose environment could not be read.
uptime::Observation NoEnvironment(base::Time at, const l10n::Error& error);

}  // namespace dravo::app
