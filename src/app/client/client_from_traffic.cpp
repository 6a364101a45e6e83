#include "app/client/client_from_traffic.h"

#include <algorithm>
#include <optional>
#include <set>

#include "app/client/client_scenarios.h"
#include "app/client/client_workspace.h"
#include "app/client/collection_undo.h"
#include "app/mocks/mock_variants.h"
#include "app/mocks/naming.h"
#include "app/traffic/recorded_traffic.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/query.h"
#include "domain/apiclient/suggestions.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "domain/traffic/path_template.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {

namespace {

// Headers that describe the recorded connection rather than the request.
const std::set<std::string, std::less<>>& DroppedHeaders() {
  static const std::set<std::string, std::less<>> names = {
      "host",       "content-length",     "connection",      "proxy-connection",
      "keep-alive", "transfer-encoding",  "accept-encoding", "te",
      "upgrade",    "proxy-authorization"};
  return names;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<apiclient::KeyValue> HeaderPairs(const traffic::Header& headers) {
  std::vector<apiclient::KeyValue> pairs;
  for (const auto& [name, values] : headers) {
    if (DroppedHeaders().contains(Lower(name))) continue;
    for (const auto& value : values) pairs.push_back({name, value, true, {}});
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return Lower(a.key) < Lower(b.key); });
  return pairs;
}

void FillBody(apiclient::Request& request, const traffic::Detail& detail) {
  const std::string& bytes = detail.request_body;
  request.body.mode = std::string(apiclient::kBodyNone);
  if (bytes.empty()) return;
  const auto& kind = detail.request_kind;
  if (kind == traffic::kKindXML || kind == traffic::kKindJSON) {
    request.body.mode = kind.String();
    request.body.text = bytes;
  } else if (kind == traffic::kKindForm &&
             Lower(detail.request_headers.ContentType()).find("urlencoded") != std::string::npos) {
    bool parsed = false;
    request.body.mode = std::string(apiclient::kBodyForm);
    request.body.form = RecordedQueryPairs(bytes, parsed);
  } else if (kind == traffic::kKindForm || kind == traffic::kKindHTML ||
             kind == traffic::kKindText) {
    request.body.mode = std::string(apiclient::kBodyText);
    request.body.text = bytes;
  }
}

}  // namespace

std::vector<apiclient::KeyValue> RecordedQueryPairs(std::string_view query, bool& parsed) {
  parsed = true;
  std::vector<apiclient::KeyValue> pairs;
  if (query.empty()) return pairs;
  if (query.find(';') != std::string_view::npos) {
    parsed = false;
    return {};
  }
  for (std::size_t start = 0; start <= query.size();) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view part = query.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    const auto eq = part.find('=');
    auto key = apiclient::UnescapeQueryComponent(part.substr(0, eq));
    auto value = apiclient::UnescapeQueryComponent(
        eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
    if (!key || !value) {
      parsed = false;
      return {};
    }
    if (key->empty()) continue;
    pairs.push_back({std::move(*key), std::move(*value), true, {}});
  }
  return pairs;
}

apiclient::Request RequestFromDetail(const traffic::Detail& detail) {
  const SplitTarget target = SplitQuery(detail.path);
  apiclient::Request request = apiclient::NewRequest(
      apiclient::RequestID(traffic::NewID().String()), RequestName(detail.method, detail.path));
  request.method = detail.method;
  request.url = detail.scheme.String() + "://" + detail.host + target.path;
  bool parsed = true;
  request.query = RecordedQueryPairs(target.query, parsed);
  // A query that does not parse into pairs stays in the address as it was recorded.
  if (!parsed) request.url += "?" + target.query;
  request.headers = HeaderPairs(detail.request_headers);
  FillBody(request, detail);
  request.auth.type = std::string(apiclient::kAuthNone);
  request.settings = {
      .timeout_ms = apiclient::kDefaultTimeoutMs, .follow_redirects = true, .insecure_tls = false};
  return request;
}

l10n::Result<std::string> EnsureFolders(const FolderEnsurer& ensure, const std::string& folder,
                                        std::string_view request_path) {
  const auto segments = PathSegments(request_path);
  std::string current = folder;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    auto made = ensure(current, segments[i]);
    if (!made) return made;
    current = std::move(*made);
  }
  return current;
}

l10n::Result<apiclient::Environment> StoreVariables(
    const base::Context& ctx, ClientWorkspace& workspace, const std::string& environment_id,
    const std::string& environment_name, const VariableMerge& merge,
    const std::vector<apiclient::Variable>& variables) {
  if (variables.empty()) return apiclient::Environment{};
  apiclient::Environment environment;
  if (!base::TrimSpace(environment_id).empty()) {
    auto stored = workspace.EnvironmentStore().Get(ctx, apiclient::EnvironmentID(environment_id));
    if (!stored) return std::unexpected(stored.error());
    environment = std::move(*stored);
    environment.variables = merge(std::move(environment.variables), variables);
  } else {
    const std::string name(base::TrimSpace(environment_name));
    if (name.empty()) return std::unexpected(kNoEnvironmentChosen);
    environment = {.id = apiclient::EnvironmentID(traffic::NewID().String()),
                   .name = name,
                   .variables = variables};
  }
  return workspace.SaveEnvironment(ctx, environment);
}

namespace {

struct BranchDrafts {
  std::vector<apiclient::Request> requests;
  std::vector<traffic::Endpoint> endpoints;
};

l10n::Result<BranchDrafts> DraftsOf(const base::Context& ctx, ClientWorkspace& workspace,
                                    const std::string& host, const std::string& path) {
  if (base::TrimSpace(host).empty()) return std::unexpected(kNoBranchNode);
  BranchDrafts drafts;
  const RecordedTraffic& recorded = workspace.Recorded();
  if (!recorded.Exchanges()) return drafts;
  traffic::Filter filter;
  filter.origin = traffic::kOriginProxy;
  filter.host = host;
  filter.path_template = traffic::EndpointTemplate(path);
  auto endpoints = recorded.Exchanges()->Endpoints(ctx, filter);
  if (!endpoints) return std::unexpected(endpoints.error());
  for (const auto& endpoint : *endpoints) {
    auto latest = LatestExchange(ctx, recorded, endpoint);
    if (!latest) return std::unexpected(latest.error());
    apiclient::Request request = RequestFromDetail(*latest);
    request.name = RequestName(endpoint.method, endpoint.path);
    drafts.requests.push_back(std::move(request));
  }
  drafts.endpoints = std::move(*endpoints);
  return drafts;
}

}  // namespace

l10n::Result<apiclient::Request> ClientScenarios::FromExchange(const base::Context& ctx,
                                                               const traffic::ID& id) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  const auto& exchanges = (*workspace)->Recorded().Exchanges();
  if (!exchanges) return std::unexpected(traffic::kExchangeNotFound);
  auto detail = exchanges->Get(ctx, id);
  if (!detail) return std::unexpected(detail.error());
  return RequestFromDetail(*detail);
}

l10n::Result<BranchPlan> ClientScenarios::PlanBranch(const base::Context& ctx,
                                                     const std::string& host,
                                                     const std::string& path) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  auto drafts = DraftsOf(ctx, **workspace, host, path);
  if (!drafts) return std::unexpected(drafts.error());
  return BranchPlan{.endpoints = static_cast<int>(drafts->requests.size()),
                    .suggestions = apiclient::Suggest(drafts->requests)};
}

l10n::Result<BranchImport> ClientScenarios::SaveBranch(
    const base::Context& ctx, const std::string& host, const std::string& path,
    const std::string& environment_id, const std::string& environment_name,
    const std::vector<apiclient::Suggestion>& accepted) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  ClientWorkspace& space = **workspace;
  auto drafts = DraftsOf(ctx, space, host, path);
  if (!drafts) return std::unexpected(drafts.error());

  BranchImport out;
  // A write that fails takes back the earlier ones.
  CollectionUndo undo(space.CollectionStore(), space.EnvironmentStore());
  auto failed = [&](l10n::Error error) -> l10n::Result<BranchImport> {
    undo.Undo(ctx);
    return std::unexpected(std::move(error));
  };
  const std::vector<apiclient::Variable> variables = apiclient::VariablesFrom(accepted);
  std::optional<apiclient::Environment> previous;
  if (!variables.empty() && !base::TrimSpace(environment_id).empty()) {
    auto stored = space.EnvironmentStore().Get(ctx, apiclient::EnvironmentID(environment_id));
    if (!stored) return std::unexpected(stored.error());
    previous = std::move(*stored);
  }
  auto environment = StoreVariables(ctx, space, environment_id, environment_name,
                                    apiclient::MergeVariables, variables);
  if (!environment) return std::unexpected(environment.error());
  if (!environment->id.empty()) undo.Environment(environment->id, std::move(previous));
  out.environment = std::move(environment->name);
  std::vector<apiclient::Request> requests = std::move(drafts->requests);
  if (!accepted.empty()) requests = apiclient::Apply(requests, accepted);

  vault::Collections& collections = space.CollectionStore();
  auto root = collections.EnsureFolder("", host);
  if (!root) return failed(root.error());
  out.folder_path = *root;
  const FolderEnsurer ensure = [&collections](std::string_view parent, std::string_view name) {
    return collections.EnsureFolder(parent, name);
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto folder = EnsureFolders(ensure, out.folder_path, drafts->endpoints[i].path);
    if (!folder) return failed(folder.error());
    auto saved = collections.Save(ctx, *folder, requests[i]);
    if (!saved) return failed(saved.error());
    undo.Created(saved->id);
    ++out.created;
  }
  return out;
}

}  // namespace dravo::app
