/*
 * Turns recorded proxy endpoints into monitors in two steps. Planning lists a node's endpoints as
 * candidates and only reads; importing builds that plan again, then creates folders and saves a
 * monitor for each selected candidate that has an answered recording and is not watched yet. Both
 * rest on the links, which give the method, host and path template of the request monitors, so a
 * watched endpoint is recognised by the same three values. The schedule is reloaded once, at the
 * end or on failure, and only when a monitor was saved.
 */
#include "app/monitoring/catalogue/from_traffic.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>
#include <utility>

#include "app/client/client_from_traffic.h"
#include "app/mocks/mock_scenarios.h"
#include "app/mocks/mock_variants.h"
#include "app/mocks/naming.h"
#include "app/monitoring/catalogue/addresses.h"
#include "app/monitoring/monitoring.h"
#include "app/shared/errors.h"
#include "app/traffic/recorded_traffic.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/traffic/path_template.h"
#include "domain/uptime/monitor.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {
namespace {

using LinkKey = std::tuple<std::string, std::string, std::string>;

// Both sides of the watched lookup must build their key here. Method and host ignore case, the
// path does not: "get", "API.local", "/Users" becomes "GET", "api.local", "/Users", which does not
// match "/users".
LinkKey LinkKeyOf(std::string_view method, std::string_view host, std::string_view path) {
  return {base::utf8::ToUpper(method), base::utf8::ToLower(host), std::string(path)};
}

traffic::Filter FilterOf(const TrafficNode& node) {
  traffic::Filter filter;
  filter.origin = traffic::kOriginProxy;
  filter.host = std::string(base::TrimSpace(node.host));
  filter.path_template = traffic::EndpointTemplate(node.path);
  // Only a node with a method narrows the filter to the exact path and that single method. A
  // method of blanks counts as none, the same test FromTraffic uses to tell a leaf.
  if (!base::TrimSpace(node.method).empty()) {
    filter.path_exact = true;
    filter.methods = {std::string(base::TrimSpace(node.method))};
  }
  return filter;
}

// Classifies one endpoint. A watched one returns early, without its recording being loaded; for
// the others the newest exchange decides the state. An error loading it is returned and ends the
// whole plan.
l10n::Result<MonitorCandidate> CandidateOf(const base::Context& ctx,
                                           const RecordedTraffic& recorded,
                                           const std::map<LinkKey, std::string>& watched,
                                           const traffic::Endpoint& endpoint) {
  MonitorCandidate out;
  // An endpoint without a template goes by its plain path, which then serves for the key, the
  // name, the folders and the lookup alike.
  out.template_path =
      endpoint.endpoint_template.empty() ? endpoint.path : endpoint.endpoint_template;
  const std::string method = base::utf8::ToUpper(endpoint.method);
  out.key = method + " " + out.template_path;
  out.host = endpoint.host;
  out.method = endpoint.method;
  // The endpoint name is cut already, but the method in front could push it past a monitor
  // name's limit and make the monitor impossible to save.
  out.name = std::string(
      base::utf8::Prefix(method + " " + EndpointName(out.template_path), uptime::kMaxNameLength));
  // Without a scheme, because no recording is loaded yet. An existing candidate keeps this form;
  // the others get the full address of their sample further down.
  out.url = endpoint.host + endpoint.path;
  // Looked up by template, not by the recorded path, since the links hold templates: an endpoint
  // recorded as /users/7 with the template /users/{id} finds the monitor on /users/{id}.
  if (auto found = watched.find(LinkKeyOf(endpoint.method, endpoint.host, out.template_path));
      found != watched.end()) {
    out.state = std::string(kCandidateExisting);
    out.monitor_id = found->second;
    return out;
  }
  auto sample = LatestExchange(ctx, recorded, endpoint);
  if (!sample) return std::unexpected(sample.error());
  out.sample = std::move(*sample);
  out.url = out.sample.scheme.String() + "://" + out.sample.host + out.sample.path;
  // Tested before the method, so a POST without a recorded status is unanswered rather than
  // unsafe: it needs no confirmation and is skipped on import.
  if (out.sample.status_code == 0) {
    out.state = std::string(kCandidateUnanswered);
  } else {
    // Any method but GET and HEAD needs confirmation, OPTIONS included.
    out.state =
        std::string(method == "GET" || method == "HEAD" ? kCandidateSafe : kCandidateUnsafe);
  }
  return out;
}

// The host, then the path's segments: the monitor folders of an endpoint or a node.
std::vector<std::string> FolderNames(std::string_view host, std::string_view path) {
  std::vector<std::string> names{std::string(host)};
  for (std::string& segment : PathSegments(path)) names.push_back(std::move(segment));
  return names;
}

// Folders this call made that hold nothing now, newest first; the root never.
void RemoveEmptyFolders(const base::Context& ctx, vault::Monitors& monitors,
                        const std::vector<std::string>& made) {
  // Going backwards takes children before parents: with "a" and "a/b" made, "a/b" is removed
  // first, and only then can "a" be empty. Folders that hold something stay, and a failed deletion
  // is ignored so that the caller's own error is the one reported.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (it->empty()) continue;
    std::error_code ec;
    const auto path = monitors.Root() / std::filesystem::path(*it);
    if (std::filesystem::is_directory(path, ec) && std::filesystem::is_empty(path, ec) && !ec) {
      (void)monitors.DeleteFolder(ctx, *it);
    }
  }
}

}  // namespace

int TrafficMonitorPlan::Count(std::string_view state) const {
  return static_cast<int>(std::ranges::count_if(
      candidates, [&](const MonitorCandidate& c) { return c.state == state; }));
}

l10n::Result<std::vector<MonitorLink>> Links(const base::Context& ctx,
                                             MonitoringWorkspace& workspace,
                                             const CatalogSource& catalog) {
  auto catalogue = catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  AddressBook book(ctx, workspace.Environments(), workspace.Collections());
  std::vector<MonitorLink> links;
  for (const vault::MonitorEntry& entry : catalogue->entries) {
    // A chain is not one request, so it has no single method, host and path to compare with an
    // endpoint.
    if (entry.IsChain()) continue;
    MonitorLink link;
    link.id = entry.id.String();
    // Paused wins over the catalogue's status: a paused monitor that still has a status there is
    // reported as paused.
    if (entry.paused) {
      link.status = std::string(uptime::kStatusPaused);
    } else if (auto found = catalogue->status.find(link.id); found != catalogue->status.end()) {
      link.status = found->second;
    } else {
      link.status = std::string(uptime::kStatusUnknown);
    }
    link.method = base::utf8::ToUpper(entry.request.method);
    // Resolved on the monitor's own environment, not the active one. The host may come out empty;
    // the link is still listed, but PlanFromTraffic passes over it.
    const MonitorAddress address = book.AddressOn(entry, entry.environment_id);
    link.host = address.host;
    link.path_template = address.path_template;
    links.push_back(std::move(link));
  }
  return links;
}

l10n::Result<TrafficMonitorPlan> PlanFromTraffic(const base::Context& ctx,
                                                 MonitoringWorkspace& workspace,
                                                 const CatalogSource& catalog,
                                                 const TrafficNode& node) {
  if (base::TrimSpace(node.host).empty()) return std::unexpected(kNoTrafficNode);
  const RecordedTraffic* recorded = workspace.Recorded();
  // A workspace without recorded traffic, or without an exchange store in it, is reported just
  // like a node that has no endpoints.
  if (!recorded || !recorded->Exchanges()) return std::unexpected(kNoTrafficEndpoints);
  auto endpoints = recorded->Exchanges()->Endpoints(ctx, FilterOf(node));
  if (!endpoints) return std::unexpected(endpoints.error());
  auto links = Links(ctx, workspace, catalog);
  if (!links) return std::unexpected(links.error());
  std::map<LinkKey, std::string> watched;
  for (const MonitorLink& link : *links) {
    if (link.host.empty()) continue;
    // The first entry for a key stays: when two monitors watch the same endpoint, the candidate
    // names the one earlier in the catalogue.
    watched.emplace(LinkKeyOf(link.method, link.host, link.path_template), link.id);
  }
  TrafficMonitorPlan plan;
  for (const traffic::Endpoint& endpoint : *endpoints) {
    // CONNECT only opens a tunnel through the proxy; there is no request in it for a monitor to
    // repeat.
    if (base::utf8::EqualFold(endpoint.method, "CONNECT")) continue;
    auto candidate = CandidateOf(ctx, *recorded, watched, endpoint);
    if (!candidate) return std::unexpected(candidate.error());
    plan.candidates.push_back(std::move(*candidate));
  }
  // Checked after the loop, so a node with nothing but CONNECT endpoints gives this error and not
  // an empty plan.
  if (plan.candidates.empty()) return std::unexpected(kNoTrafficEndpoints);
  // Ordered by template, then method: GET /a, POST /a, GET /b. Equal pairs keep the order in which
  // the store returned them.
  std::ranges::stable_sort(
      plan.candidates, [](const MonitorCandidate& a, const MonitorCandidate& b) {
        return std::tie(a.template_path, a.method) < std::tie(b.template_path, b.method);
      });
  return plan;
}

l10n::Result<TrafficMonitorImport> FromTraffic(
    const base::Context& ctx, const MonitorSources& sources, const CatalogSource& catalog,
    const TrafficNode& node, const std::vector<std::string>& keys, bool confirm_unsafe) {
  // The set merges repeated keys, and blank ones are dropped, so a list of blanks counts as
  // nothing selected.
  std::set<std::string> selected;
  for (const std::string& key : keys) {
    const std::string trimmed(base::TrimSpace(key));
    if (!trimmed.empty()) selected.insert(trimmed);
  }
  if (selected.empty()) return std::unexpected(kNothingSelected);
  // Planned afresh instead of taking states from the caller: an endpoint that gained a monitor
  // since the keys were picked is now existing and gets no second one.
  auto plan = PlanFromTraffic(ctx, sources.workspace, catalog, node);
  if (!plan) return std::unexpected(plan.error());
  // Runs before the first folder is made, so one selected unsafe candidate refuses the whole
  // import with nothing written. Unsafe candidates that were not selected do not matter.
  if (!confirm_unsafe) {
    for (const MonitorCandidate& candidate : plan->candidates) {
      if (candidate.state == kCandidateUnsafe && selected.contains(candidate.key)) {
        return std::unexpected(kUnsafeUnconfirmed);
      }
    }
  }

  vault::Monitors& monitors = sources.workspace.Monitors();
  const std::string environment = sources.workspace.ActiveEnvironment();
  const bool leaf = !base::TrimSpace(node.method).empty();
  TrafficMonitorImport out;
  std::vector<std::string> made;  // folders this call created, shallowest first
  // Monitors saved before the error stay, which is why the schedule still has to reload. If the
  // third save fails, two monitors remain and only the folders left empty are removed.
  auto fail = [&](const l10n::Error& error) -> l10n::Result<TrafficMonitorImport> {
    RemoveEmptyFolders(ctx, monitors, made);
    if (out.created > 0 && sources.reload) sources.reload();
    return std::unexpected(error);
  };

  for (const MonitorCandidate& candidate : plan->candidates) {
    // Erasing both tests the selection and uses up the key, so after the loop the set holds just
    // the keys that matched no candidate.
    if (selected.erase(candidate.key) == 0) continue;
    if (candidate.state == kCandidateExisting) {
      ++out.existing;
      // Only a leaf stands for one endpoint, so only then is a monitor named in the result,
      // whether found here or made below.
      if (leaf) out.monitor_id = candidate.monitor_id;
      continue;
    }
    if (candidate.state == kCandidateUnanswered) {
      ++out.skipped;
      continue;
    }
    std::vector<std::string> created;
    auto folder =
        monitors.EnsureFolders("", FolderNames(candidate.host, candidate.template_path), created);
    // Noted before the error check, so that folders made by a call that failed halfway are cleaned
    // up too.
    made.insert(made.end(), created.begin(), created.end());
    if (!folder) return fail(folder.error());
    apiclient::Request request = RequestFromDetail(candidate.sample);
    request.name = candidate.name;
    // Must run before the save, which writes the request out. Names are merged over all recordings
    // without regard to case: "X-Token" and "x-token" are listed once, in the first spelling.
    for (std::string& name : WithoutCredentials(request)) {
      const bool seen = std::ranges::any_of(out.withheld, [&](const std::string& known) {
        return base::utf8::EqualFold(known, name);
      });
      if (!seen) out.withheld.push_back(std::move(name));
    }
    auto saved =
        sources.save(ctx, *folder, DraftFor(apiclient::Normalize(std::move(request)), environment));
    if (!saved) return fail(saved.error());
    ++out.created;
    if (leaf) out.monitor_id = saved->id.String();
  }
  // Keys that matched no candidate count as skipped, along with the unanswered ones: of 5 keys
  // with 3 created, 1 unanswered and 1 unknown, skipped is 1 + 1 = 2.
  out.skipped += static_cast<int>(selected.size());
  if (out.created > 0) {
    std::vector<std::string> created;
    // Asks for the node's own folder to report its path. The reload comes before the error check,
    // so the saved monitors are scheduled even when this call fails.
    auto folder = monitors.EnsureFolders(
        "", FolderNames(base::TrimSpace(node.host), traffic::EndpointTemplate(node.path)), created);
    if (folder) out.folder = *folder;
    if (sources.reload) sources.reload();
    if (!folder) return std::unexpected(folder.error());
  }
  return out;
}

}  // namespace dravo::app
