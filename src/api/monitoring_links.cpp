/*
 * Joins monitors and environments read from the session with target states read from the engine.
 * Links makes the reads first and returns the first failure, then builds each link with LinkStatus
 * and LinkOf, neither of which reports an error. A URL that cannot be resolved or parsed therefore
 * costs a link its host and template, not its place in the list.
 */
#include "api/monitoring_links.h"

#include <boost/url/parse.hpp>
#include <map>
#include <utility>

#include "app/monitoring/monitoring_engine.h"
#include "app/monitoring_session.h"
#include "app/runtime.h"
#include "base/utf8.h"
#include "domain/apiclient/resolver.h"
#include "domain/traffic/path_template.h"
#include "domain/uptime/target.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::api {

std::string LinkStatus(const vault::MonitorEntry& entry,
                       const std::vector<app::MonitorState>& states) {
  if (entry.paused) return std::string(uptime::kStatusPaused);
  std::string worst;
  for (const app::MonitorState& state : states) {
    if (state.id != entry.id) continue;
    // The empty check comes first so the first matching state is taken whatever its severity; on
    // equal severity the earlier state stays.
    if (worst.empty() || uptime::Severity(state.status) > uptime::Severity(worst))
      worst = state.status;
  }
  return worst.empty() ? std::string(uptime::kStatusUnknown) : worst;
}

MonitorLink LinkOf(const vault::MonitorEntry& entry,
                   const std::vector<apiclient::Variable>& variables, std::string status) {
  MonitorLink link{.id = entry.id.String(),
                   .method = base::utf8::ToUpper(entry.request.method),
                   .host = {},
                   .path_template = {},
                   .status = std::move(status)};
  const apiclient::Resolved url = apiclient::Resolver(variables).Resolve(entry.request.url);
  // From here an early return still hands back id, method and status, so the monitor stays listed
  // without an endpoint.
  if (!url.missing.empty()) return link;
  auto parsed = boost::urls::parse_uri(url.text);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return link;
  const std::string scheme = base::utf8::ToLower(std::string(parsed->scheme()));
  std::string host = base::utf8::ToLower(std::string(parsed->encoded_host()));
  const std::string port(parsed->port());
  const bool default_port =
      port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  // A port is dropped for its own scheme alone: https on 443 gives "shop.test", while http on 443
  // keeps "shop.test:443".
  if (!default_port) host += ":" + port;
  link.host = std::move(host);
  // The path excludes the query, so "/health?full=1" is templated from "/health".
  link.path_template = traffic::EndpointTemplate(
      parsed->path().empty() ? std::string("/") : std::string(parsed->path()));
  return link;
}

l10n::Result<std::vector<MonitorLink>> MonitoringLinks::Links(const base::Context& ctx) {
  auto session = runtime_.MonitoringSession();
  if (!session) return std::unexpected(session.error());
  auto monitors = (*session)->Monitors().List(ctx);
  if (!monitors) return std::unexpected(monitors.error());
  auto environments = (*session)->Environments().List(ctx);
  if (!environments) return std::unexpected(environments.error());
  std::map<std::string, const apiclient::Environment*> by_id;
  // The map points into *environments, which must stay alive and unchanged until the loop below
  // ends.
  for (const auto& environment : *environments) by_id[environment.id.String()] = &environment;
  const std::vector<app::MonitorState> states = engine_.States();
  std::vector<MonitorLink> links;
  for (const vault::MonitorEntry& entry : *monitors) {
    if (entry.IsChain()) continue;
    // A named empty list lets both branches below yield a reference, so no variables are copied
    // and none dangle.
    static const std::vector<apiclient::Variable> kNone;
    auto it = by_id.find(entry.environment_id);
    const auto& variables = it != by_id.end() ? it->second->variables : kNone;
    links.push_back(LinkOf(entry, variables, LinkStatus(entry, states)));
  }
  return links;
}

}  // namespace dravo::api
