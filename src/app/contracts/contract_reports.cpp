#include "app/contracts/contract_reports.h"

#include "domain/contract/errors.h"
#include "domain/contract/path.h"
#include "domain/traffic/errors.h"
#include "platform/contractreport/contractreport.h"
#include "platform/contractreport/hostreport.h"
#include "platform/htmlreport/formatter.h"
#include "platform/htmlreport/mask.h"
#include "platform/storage/sqlite/database_error.h"

namespace dravo::app {
namespace {

htmlreport::ZonedTime Local(base::Time now) {
  return {.time = now, .zone = htmlreport::LocalZone()};
}

}  // namespace

contract::MarkedTest ChangedPaths(const contract::Event& event) {
  std::vector<std::string> paths;
  paths.reserve(event.drifts.size());
  for (const auto& d : event.drifts) paths.push_back(d.path);
  return contract::MarkedPaths(paths);
}

l10n::Result<contractreport::Sighting> ContractReports::Sighting(
    const base::Context& ctx, const std::string& exchange, base::Time at,
    const contract::MarkedTest& marked, const std::string& server, bool hide_values) const {
  contractreport::Sighting s{.exchange = exchange, .at = at, .server = server};
  if (deps_.exchanges == nullptr) return s;
  auto detail = deps_.exchanges->Get(ctx, traffic::ID(exchange));
  if (!detail) {
    // Removed, for example by retention: the card says so.
    if (detail.error().Is(traffic::kExchangeNotFound)) return s;
    return std::unexpected(detail.error());
  }
  s.exists = true;
  s.sequence = detail->sequence;
  if (hide_values) return s;
  auto source = BodyOf("response", *detail);
  if (!source) return std::unexpected(source.error());
  if (!deps_.open) return s;
  auto body = OpenDecoded(deps_.open, *source);
  if (!body) return std::unexpected(body.error());
  auto excerpt = contract::Outline(ReaderOf(ctx, **body), marked);
  (void)(*body)->Finish();
  if (auto ended = sqlite::ContextError(ctx)) return std::unexpected(*ended);
  if (!excerpt) {
    if (excerpt.error() != contract::kNotJSON) return std::unexpected(excerpt.error());
    s.excerpt.cut = true;
    return s;
  }
  s.excerpt = std::move(*excerpt);
  if (detail->response_truncated) s.excerpt.cut = true;
  return s;
}

l10n::Result<contractreport::Sighting> ContractReports::LastSighting(
    const base::Context& ctx, const contract::MarkedTest& marked, bool hide_values,
    const contract::Sighting& last) const {
  if (last.exchange.empty()) {
    return contractreport::Sighting{.exchange = {}, .at = last.at, .server = last.server};
  }
  return Sighting(ctx, last.exchange, last.at, marked, last.server, hide_values);
}

l10n::Result<ReportFile> ContractReports::ContractReport(const base::Context& ctx,
                                                         std::int64_t event_id, bool hide_values,
                                                         base::Time now) const {
  if (deps_.contracts == nullptr) return std::unexpected(deps_.unavailable);
  auto event = deps_.contracts->EventOf(ctx, event_id);
  if (!event) return std::unexpected(event.error());
  auto found = deps_.contracts->ContractOf(ctx, event->key);
  if (!found) return std::unexpected(found.error());
  auto servers = deps_.contracts->Servers(ctx, event->key, event->started_at);
  if (!servers) return std::unexpected(servers.error());
  const contract::MarkedTest marked = ChangedPaths(*event);

  contractreport::Input in;
  if (!event->last_before_exchange.empty()) {
    auto before = Sighting(ctx, event->last_before_exchange, event->last_before_at, marked,
                           event->last_before_server, hide_values);
    if (!before) return std::unexpected(before.error());
    in.before = std::move(*before);
  }
  auto after = Sighting(ctx, event->first_after_exchange, event->started_at, marked, event->server,
                        hide_values);
  if (!after) return std::unexpected(after.error());
  in.after = std::move(*after);
  in.events = std::move(found->events);
  in.servers = std::move(*servers);
  in.hide_values = hide_values;
  in.now = Local(now);
  in.mask = htmlreport::Mask(deps_.secrets);
  in.event = std::move(*event);
  auto html = contractreport::Render(deps_.product, deps_.version, in);
  if (!html) return std::unexpected(html.error());
  return ReportFile{.key = in.event.key, .html = std::move(*html)};
}

l10n::Result<ReportFile> ContractReports::HostDiffReport(const base::Context& ctx,
                                                         const std::string& other, bool hide_values,
                                                         base::Time now,
                                                         const contract::Key& key) const {
  if (deps_.contracts == nullptr) return std::unexpected(deps_.unavailable);
  auto diff = deps_.hosts.Diff(ctx, key, other);
  if (!diff) return std::unexpected(diff.error());
  if (!*diff) return std::unexpected(contract::kContractNotFound);
  std::vector<std::string> paths;
  for (const auto& d : (*diff)->diffs) paths.push_back(d.path);
  const contract::MarkedTest marked = contract::MarkedPaths(paths);

  contractreport::DiffInput in;
  auto here_last = LastSighting(ctx, marked, hide_values, (*diff)->here.last_match);
  if (!here_last) return std::unexpected(here_last.error());
  auto there_last = LastSighting(ctx, marked, hide_values, (*diff)->there.last_match);
  if (!there_last) return std::unexpected(there_last.error());
  in.here = std::move((*diff)->here);
  in.there = std::move((*diff)->there);
  in.diffs = std::move((*diff)->diffs);
  in.here_last = std::move(*here_last);
  in.there_last = std::move(*there_last);
  in.hide_values = hide_values;
  in.now = Local(now);
  in.mask = htmlreport::Mask(deps_.secrets);
  auto html = contractreport::RenderDiff(deps_.product, deps_.version, in);
  if (!html) return std::unexpected(html.error());
  return ReportFile{.key = key, .html = std::move(*html)};
}

l10n::Result<std::string> ContractReports::HostComparisonReport(const base::Context& ctx,
                                                                const std::string& here,
                                                                const std::string& there,
                                                                bool hide_values,
                                                                base::Time now) const {
  if (deps_.contracts == nullptr) return std::unexpected(deps_.unavailable);
  auto compared = deps_.hosts.Compare(ctx, here, there);
  if (!compared) return std::unexpected(compared.error());
  // The pairs point into the index, which `compared` keeps alive until the page is written.
  contractreport::ComparisonInput in{.comparison = compared->comparison,
                                     .hide_values = hide_values,
                                     .now = Local(now),
                                     .mask = htmlreport::Mask(deps_.secrets)};
  return contractreport::RenderComparison(deps_.product, deps_.version, in);
}

}  // namespace dravo::app
