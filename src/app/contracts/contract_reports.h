#pragma once

// The HTML reports of the contracts: one change event, one endpoint on two hosts, two whole
// hosts. Each gathers what its page needs, reads at most two example bodies (none without
// values) and gives the page's bytes; saving them is the caller's.

#include <string>
#include <vector>

#include "app/contracts/body_shape.h"
#include "app/contracts/host_compare.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/contract/contract.h"
#include "domain/contract/outline.h"
#include "domain/contract/repository.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/contractreport/sighting.h"

namespace dravo::app {

// A page with the key of its endpoint.
struct ReportFile {
  contract::Key key;
  std::string html;
};

struct ContractReportsDeps {
  // Null in a session opened without recording: every report fails with `unavailable`.
  contract::Repository* contracts = nullptr;
  traffic::Repository* exchanges = nullptr;
  BodyOpener open;
  HostCases hosts{HostCasesDeps{}};
  std::string product{};
  std::string version{};
  l10n::Error unavailable = contract::kContractNotFound;
  // The workspace's secret values, masked on every page.
  std::vector<std::string> secrets{};
};

class ContractReports {
 public:
  explicit ContractReports(ContractReportsDeps deps) : deps_(std::move(deps)) {}

  // The change event with its example exchanges and the endpoint's responses per server.
  l10n::Result<ReportFile> ContractReport(const base::Context& ctx, std::int64_t event,
                                          bool hide_values, base::Time now) const;
  // The endpoint of the key against the same endpoint on the other host; kContractNotFound when
  // the two were not compared (the other has no contract, or one is still forming).
  l10n::Result<ReportFile> HostDiffReport(const base::Context& ctx, const std::string& other,
                                          bool hide_values, base::Time now,
                                          const contract::Key& key) const;
  l10n::Result<std::string> HostComparisonReport(const base::Context& ctx, const std::string& here,
                                                 const std::string& there, bool hide_values,
                                                 base::Time now) const;

  // One exchange as a card shows it: an exchange no longer recorded is no failure (it does not
  // exist); without values its body is not read; a body that is not JSON only says it ends.
  l10n::Result<contractreport::Sighting> Sighting(const base::Context& ctx,
                                                  const std::string& exchange, base::Time at,
                                                  const contract::MarkedTest& marked,
                                                  const std::string& server,
                                                  bool hide_values) const;
  // The sighting of a contract's last match; without an exchange, only its time and server.
  l10n::Result<contractreport::Sighting> LastSighting(const base::Context& ctx,
                                                      const contract::MarkedTest& marked,
                                                      bool hide_values,
                                                      const contract::Sighting& last) const;

 private:
  ContractReportsDeps deps_;
};

// Marks the paths of the event's drifts.
contract::MarkedTest ChangedPaths(const contract::Event& event);

}  // namespace dravo::app
