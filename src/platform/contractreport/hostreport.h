#pragma once

// The contracts that the same endpoints have on two hosts as self-contained HTML pages: one
// endpoint field by field with the last response of each host, or two whole hosts endpoint by
// endpoint. Built like the contract change page.

#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/hosts.h"
#include "l10n/error.h"
#include "platform/contractreport/sighting.h"
#include "platform/htmlreport/formatter.h"
#include "platform/htmlreport/mask.h"

namespace dravo::contractreport {

struct DiffInput {
  // The endpoint's contract on each host; the endpoint is taken from here's key.
  contract::Contract here;
  contract::Contract there;
  std::vector<contract::HostDiff> diffs;
  Sighting here_last;
  Sighting there_last;
  bool hide_values = false;
  htmlreport::ZonedTime now;
  htmlreport::Mask mask{};
};

struct ComparisonInput {
  contract::Comparison comparison;
  bool hide_values = false;
  htmlreport::ZonedTime now;
  htmlreport::Mask mask{};
};

l10n::Result<std::string> RenderDiff(std::string_view product, std::string_view version,
                                     const DiffInput& input);
l10n::Result<std::string> RenderComparison(std::string_view product, std::string_view version,
                                           const ComparisonInput& input);

}  // namespace dravo::contractreport
