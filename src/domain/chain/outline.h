#pragma once

// A chain drawn as calls for monitor views: a node for the sign-in and one per step, each with the
// variables it passes on to later requests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/uptime/chain_beat.h"
#include "domain/uptime/chain_outline.h"

namespace dravo::chain {

using ChainOutline = uptime::ChainOutline;

// `requests` holds the steps' requests in step order; `sign_in` and `refresh` may be absent.
ChainOutline Outline(const Chain& chain, const std::vector<apiclient::Request>& requests,
                     const std::optional<apiclient::Request>& sign_in,
                     const std::optional<apiclient::Request>& refresh);

// The short path shown for a call: the part after a leading {{base}} variable, or the path,
// query included, of a full address.
std::string DisplayPath(std::string_view address);

}  // namespace dravo::chain
