/*
 * Builds a mock server from recorded proxy traffic, taken either from a branch of a host's paths
 * or from a chosen list of endpoints. The two public builders differ in how they find endpoints,
 * hosts and a name, and both hand these to FromEndpoints. That function picks a port, stores an
 * empty server and then adds one endpoint after another, while a Run carries the server's id, the
 * draft and the variants already taken. An endpoint is split into variants, and those that are
 * kept become rules in folders that follow the path. An error after the server was stored removes
 * it again, except for a failed reload, which is only noted in the draft.
 */
#include "app/mock_server_scenarios.h"

#include <map>
#include <utility>

#include "app/hooks/session_mocks.h"
#include "app/monitoring_session.h"
#include "app/naming.h"
#include "app/session.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/base_url.h"
#include "domain/mocks/limits.h"
#include "domain/traffic/id.h"
#include "domain/traffic/path_template.h"
#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/mock_servers.h"

namespace dravo::app {
namespace {

constexpr std::size_t kMaxName = 120;

// Cuts through utf8::Prefix and not substr, which counts bytes and could split a multi-byte
// character.
std::string Cut(std::string_view text, std::size_t count) {
  return std::string(base::utf8::Prefix(text, count));
}

// The state of a single build. It holds ctx and build by reference, so it must not outlive the
// FromEndpoints call that creates it.
struct Run {
  const base::Context& ctx;
  const MockServerBuild& build;
  mocks::ServerID id;
  std::vector<std::string> hosts;
  MockServerDraft draft;
  // Endpoint label and condition key → the host that took it first.
  std::map<std::pair<std::string, std::string>, std::string> taken;
};

// Every segment of the path but the last as nested folders of the server; the root for paths of
// fewer than two segments.
l10n::Result<std::string> EnsureFolders(Run& run, std::string_view path) {
  auto segments = PathSegments(path);
  std::string folder;
  if (segments.size() < 2) return folder;
  segments.pop_back();
  // The store returns the path of the folder it made or found, and that becomes the parent of the
  // next one. "/api/v1/users/7" drops "7" and goes through "api", "api/v1" and "api/v1/users".
  for (const auto& segment : segments) {
    auto made = run.build.store.EnsureFolder(run.ctx, run.id, folder, FolderSegment(segment));
    if (!made) return std::unexpected(made.error());
    folder = std::move(*made);
  }
  return folder;
}

l10n::Result<void> SaveVariant(Run& run, const traffic::Endpoint& endpoint,
                               const traffic::Detail& sample,
                               const std::vector<mocks::Condition>& conditions) {
  const std::string path = ShownPath(endpoint);
  auto folder = EnsureFolders(run, path);
  if (!folder) return std::unexpected(folder.error());
  MockDraft draft = MockFromDetail(sample);
  mocks::Endpoint rule;
  // Copies only the Rule part into the endpoint. Its id, name, conditions and enabled flag are
  // then set anew, as is the folder, which comes from the path.
  static_cast<mocks::Rule&>(rule) = draft.rule;
  rule.id = traffic::NewID().String();
  rule.name = Cut(EndpointName(path) + VariantName("", conditions), kMaxName);
  rule.match.path = MockPattern(endpoint);
  rule.match.conditions = conditions;
  rule.enabled = true;
  rule.folder = *folder;
  // Rewrites the header values only. The body is handled by SaveWithBody, which gets the same host
  // list.
  for (auto& header : rule.response.headers) {
    header.value = mocks::RewriteBaseURLs(header.value, run.hosts);
  }
  const std::string where = sample.method + " " + path + VariantName("", conditions) + ": ";
  for (const auto& warning : draft.warnings) run.draft.warnings.push_back(where + warning);
  auto saved = SaveWithBody<mocks::Server>(
      run.ctx, run.build.session.Core(),
      [&](const vault::BodyChange& change) {
        return run.build.store.SaveEndpoint(run.ctx, run.id, rule, change);
      },
      draft.body, run.hosts);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

l10n::Result<void> AddEndpoint(Run& run, const traffic::Endpoint& endpoint) {
  // A CONNECT request opens a tunnel and has no content to mock. It is passed over as a success,
  // so it doesn't end the build.
  if (base::utf8::EqualFold(endpoint.method, "CONNECT")) return {};
  auto traffic = AnalyseEndpoint(run.ctx, run.build.session.Core(), endpoint);
  if (!traffic) return std::unexpected(traffic.error());
  const std::string label = base::utf8::ToUpper(endpoint.method) + " " + ShownPath(endpoint);
  bool saved_any = false;
  for (const auto& variant : traffic->split.variants) {
    const std::string suffix = VariantName("", variant.conditions);
    // The label has no host in it, so "GET /items" of two hosts gives the same key and the first
    // one wins. The conditions are part of the key, so a second host can still add a variant that
    // the first didn't have.
    auto key = std::make_pair(label, mocks::ConditionsKey(variant.conditions));
    if (auto owner = run.taken.find(key); owner != run.taken.end()) {
      run.draft.warnings.push_back(l10n::T(
          "core.mock-server-scenarios.warning.endpoint-taken",
          {{"endpoint", label + suffix}, {"owner", owner->second}, {"host", endpoint.host}}));
      continue;
    }
    const traffic::Detail& sample = traffic->exchanges[variant.sample];
    // Checked before the key is taken, so a skipped 1xx sample doesn't keep another host from
    // supplying this variant.
    if (auto informational = InformationalWarning(sample.status_code)) {
      run.draft.warnings.push_back(label + suffix + ": " + *informational);
      continue;
    }
    run.taken.emplace(std::move(key), endpoint.host);
    if (auto r = SaveVariant(run, endpoint, sample, variant.conditions); !r) return r;
    saved_any = true;
  }
  // Summary and general warnings describe what was saved, so an endpoint that added no rule
  // contributes neither.
  if (saved_any) {
    if (auto summary = traffic->Summary()) run.draft.variants.push_back(std::move(*summary));
    for (const auto& warning : traffic->Warnings()) {
      run.draft.warnings.push_back(label + ": " + warning);
    }
  }
  return {};
}

// The server is written first; when a later step fails it is removed again.
l10n::Result<MockServerDraft> FromEndpoints(const base::Context& ctx, const MockServerBuild& build,
                                            std::string_view name, std::vector<std::string> hosts,
                                            const std::vector<traffic::Endpoint>& endpoints) {
  auto servers = build.store.List(ctx);
  if (!servers) return std::unexpected(servers.error());
  auto port = mocks::FreePort(*servers, build.reserved);
  if (!port) return std::unexpected(port.error());
  Run run{.ctx = ctx,
          .build = build,
          .id = traffic::NewID().String(),
          .hosts = std::move(hosts),
          .draft = {},
          .taken = {}};
  // Nothing is stored before this call, so errors up to here return directly. Later ones go
  // through `fail`, which deletes the server.
  if (auto created = build.store.SaveServer(ctx, run.id, name, *port); !created) {
    return std::unexpected(created.error());
  }
  auto fail = [&](l10n::Error cause) -> l10n::Result<MockServerDraft> {
    // The removal must run even when the build stopped because the context ended.
    if (auto removed = build.store.Delete(base::Context{}, run.id); !removed) {
      build.logger.Warn("remove partial mock server", {{"error", removed.error().Message()}});
      // Both errors are joined, so the reason for the failure isn't hidden by the failed removal.
      return std::unexpected(l10n::Error::Join({std::move(cause), removed.error()}));
    }
    return std::unexpected(std::move(cause));
  };
  for (const auto& endpoint : endpoints) {
    if (ctx.Done()) return fail(vault::ContextError(ctx));
    if (auto added = AddEndpoint(run, endpoint); !added) return fail(added.error());
  }
  // Read back from the store, so the draft shows the server as it was saved.
  auto server = build.store.Get(ctx, run.id);
  if (!server) return fail(server.error());
  run.draft.server = std::move(*server);
  // The server is complete on disk at this point, so a failed reload is reported beside it and
  // doesn't undo the build.
  if (auto reloaded = build.session.Mocks().ReloadMockServers(ctx); !reloaded) {
    run.draft.reload_error = reloaded.error();
  }
  return std::move(run.draft);
}

}  // namespace

std::string BranchServerName(std::string_view host, std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return Cut(std::string(host) + std::string(path), kMaxName);
}

std::string SelectionServerName(const std::vector<std::string>& hosts) {
  std::string out;
  for (const auto& host : hosts) out += (out.empty() ? "" : ", ") + host;
  return Cut(out, kMaxName);
}

// Makes one path segment usable as a folder name: ".." becomes "__", "a:b" becomes "a_b", and a
// reserved name such as "CON" gets "_" in front. The slash isn't handled, as the path was split at
// it before. The cut comes last, so the added character can't exceed the limit.
std::string FolderSegment(std::string_view segment) {
  if (segment == "." || segment == "..") return std::string(segment.size(), '_');
  std::string out(segment);
  for (char& c : out) {
    if (c == '\\' || c == ':') c = '_';
  }
  if (vault::IsReservedWindowsName(out)) out = "_" + out;
  return Cut(out, static_cast<std::size_t>(mocks::kMaxNameLength));
}

l10n::Result<MockServerDraft> FromBranch(const base::Context& ctx, const MockServerBuild& build,
                                         std::string_view host, std::string_view path) {
  if (base::TrimSpace(host).empty()) return std::unexpected(kNoNode);
  const auto& exchanges = build.session.Core().Exchanges();
  std::vector<traffic::Endpoint> endpoints;
  // Without an exchange store the list stays empty, and the result is a server with no endpoints,
  // not an error.
  if (exchanges) {
    traffic::Filter filter;
    filter.origin = traffic::kOriginProxy;
    filter.host = std::string(host);
    filter.path_template = traffic::EndpointTemplate(path);
    auto found = exchanges->Endpoints(ctx, filter);
    if (!found) return std::unexpected(found.error());
    endpoints = std::move(*found);
  }
  return FromEndpoints(ctx, build, BranchServerName(host, path), {std::string(host)}, endpoints);
}

l10n::Result<MockServerDraft> FromSelection(const base::Context& ctx, const MockServerBuild& build,
                                            const std::vector<EndpointRef>& refs) {
  auto selected = SelectEndpoints(ctx, build.session.Core(), refs);
  if (!selected) return std::unexpected(selected.error());
  return FromEndpoints(ctx, build, SelectionServerName(selected->hosts), selected->hosts,
                       selected->endpoints);
}

}  // namespace dravo::app
