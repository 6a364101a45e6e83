#pragma once

// The live events the service layer registers for on the runtime. Each list only grows and each
// listener lives as long as the process; listeners run on the thread that raised the event, with
// no lock of the runtime held.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/hooks/chaos_state.h"
#include "app/hooks/contracts.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/summary.h"
#include "platform/watch/change.h"

namespace dravo::app {

using BatchListener = std::function<void(const std::vector<traffic::Record>&)>;
using MessageListener =
    std::function<void(const traffic::ID&, const std::vector<traffic::Message>&)>;
using FilesListener = std::function<void(const std::string& workspace, const watch::Change&)>;
using ContractListener =
    std::function<void(const std::string& workspace, const ContractChange& change)>;
using ContractCheckListener =
    std::function<void(const std::string& workspace, const ContractCheck& check)>;
using PruneListener =
    std::function<void(const std::string& workspace, const traffic::Pruned& pruned)>;
using HistoryMaskedListener =
    std::function<void(const std::string& workspace, const std::vector<traffic::ID>& ids)>;
using ChaosListener = std::function<void(const ChaosState& state)>;
using MonitoringPrunedListener =
    std::function<void(const std::string& workspace, std::int64_t checks, std::int64_t bytes)>;

}  // namespace dravo::app
