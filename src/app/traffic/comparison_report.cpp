// The page that compares two recorded exchanges, for the user to save.

#include "app/traffic/session_traffic.h"
#include "domain/traffic/path_template.h"
#include "platform/comparereport/comparereport.h"
#include "platform/htmlreport/mask.h"

namespace dravo::app {
namespace {

comparereport::Subject SubjectOf(const traffic::Detail& exchange) {
  return {.sequence = exchange.sequence,
          .method = exchange.method,
          .host = exchange.host,
          .path = exchange.path,
          .status = exchange.status_code,
          .started_at = exchange.started_at,
          .server = exchange.server_address};
}

}  // namespace

l10n::Result<ComparisonReportFile> SessionTraffic::ComparisonReport(
    const base::Context& ctx, const traffic::ID& a, const traffic::ID& b, bool values,
    bool hide_values, base::Time now, const std::vector<std::string>& secrets) const {
  auto compared = CompareExchanges(ctx, a, b, values);
  if (!compared) return std::unexpected(compared.error());
  std::string endpoint_template = traffic::EndpointTemplate(compared->a.path);
  comparereport::Input input{.endpoint = compared->a.method + " " + endpoint_template,
                             .a = SubjectOf(compared->a),
                             .b = SubjectOf(compared->b),
                             .result = std::move(compared->result),
                             .structure = std::move(compared->structure),
                             .values = values,
                             .hide_values = hide_values,
                             .now = {.time = now, .zone = htmlreport::LocalZone()},
                             .mask = htmlreport::Mask(secrets)};
  auto html = comparereport::Render(product_, version_, input);
  if (!html) return std::unexpected(html.error());
  return ComparisonReportFile{.endpoint_template = std::move(endpoint_template),
                              .html = std::move(*html)};
}

}  // namespace dravo::app
