#pragma once

// Which recorded exchanges have a contract, and under which key: completed proxy responses with a
// JSON body that a real server sent, untouched by mocks, chaos and breakpoints. The contract
// store selects the same stored exchanges with its SQL form of this rule.

#include <optional>

#include "domain/contract/contract.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/summary.h"

namespace dravo::app {

std::optional<contract::Key> ContractKeyOf(const traffic::Exchange& exchange);
std::optional<contract::Key> ContractKeyOfDetail(const traffic::Detail& exchange);

// The wider test of the embedded-JSON scan: a completed proxy response with a JSON body, whoever
// answered it.
bool ScansEmbeddedJSON(const traffic::Exchange& exchange);

}  // namespace dravo::app
