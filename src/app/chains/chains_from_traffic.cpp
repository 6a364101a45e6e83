#include "app/chains/chains_from_traffic.h"

#include <algorithm>
#include <optional>
#include <set>

#include "app/chains/chain_workspace.h"
#include "app/client/client_from_traffic.h"
#include "app/client/client_workspace.h"
#include "app/client/collection_undo.h"
#include "app/traffic/recorded_traffic.h"
#include "base/strings.h"
#include "domain/apiclient/errors.h"
#include "domain/chain/validate.h"
#include "domain/recorded/compose.h"
#include "domain/recorded/discover.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "domain/traffic/repository.h"
#include "domain/traffic/vocabulary.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/files.h"

namespace dravo::app {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Upper(a) == Upper(b);
}

std::string TrimSlashes(std::string_view text) {
  text = base::TrimSpace(text);
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::vector<std::string> MethodsOf(const std::vector<recorded::Exchange>& exchanges) {
  std::vector<std::string> methods;
  for (const auto& exchange : exchanges) {
    std::string method = Upper(exchange.request.method);
    if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
      methods.push_back(std::move(method));
    }
  }
  std::sort(methods.begin(), methods.end());
  return methods;
}

l10n::Result<void> WalkExisting(const std::vector<apiclient::Node>& nodes,
                                const std::set<std::string>& methods, const RequestReader& read,
                                std::vector<std::string>& folders,
                                std::vector<recorded::Existing>& out) {
  for (const apiclient::Node& node : nodes) {
    if (node.kind == apiclient::kNodeChain) continue;
    if (node.kind == apiclient::kNodeFolder) {
      folders.push_back(node.name);
      auto walked = WalkExisting(node.children, methods, read, folders, out);
      folders.pop_back();
      if (!walked) return walked;
      continue;
    }
    if (node.kind != apiclient::kNodeRequest || node.id.empty()) continue;
    if (!methods.contains(Upper(node.method))) continue;
    auto request = read(apiclient::RequestID(node.id));
    if (!request) {
      if (request.error().Is(apiclient::kRequestNotFound)) continue;
      return std::unexpected(request.error());
    }
    std::string label;
    for (const std::string& folder : folders) label += folder + " \u203A ";
    label += request->name;
    out.push_back({.request = std::move(*request), .folder = node.path, .label = std::move(label)});
  }
  return {};
}

// The given variables replace those of the same key in place; the others are appended.
std::vector<apiclient::Variable> MergedSecrets(std::vector<apiclient::Variable> current,
                                               const std::vector<apiclient::Variable>& given) {
  for (const apiclient::Variable& variable : given) {
    auto same = std::find_if(current.begin(), current.end(),
                             [&](const apiclient::Variable& v) { return v.key == variable.key; });
    if (same != current.end()) {
      *same = variable;
    } else {
      current.push_back(variable);
    }
  }
  return current;
}

}  // namespace

l10n::Error TrafficProblemError(recorded::Problem problem) {
  return l10n::Error::WithDetail<recorded::Problem>(
      std::move(problem), [](const recorded::Problem& p) { return p.message.String(); });
}

const recorded::Problem* TrafficProblemOf(const l10n::Error& error) {
  return error.Find<recorded::Problem>();
}

recorded::Exchange RecordedExchange(const traffic::Detail& detail) {
  recorded::Exchange out;
  out.key = detail.id.String();
  out.request = RequestFromDetail(detail);
  if (detail.state == traffic::kStateCompleted) {
    out.status = detail.status_code;
    out.headers = detail.response_headers;
    if (detail.response_body_ref.empty() && !detail.response_truncated) {
      out.body = detail.response_body;
    }
  }
  out.content_type = detail.response_headers.ContentType();
  if (out.content_type.empty()) out.content_type = detail.response_media_type;
  return out;
}

std::string HostOfURL(std::string_view origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = origin.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  rest = rest.substr(0, rest.find('?'));
  return std::string(rest);
}

std::string DefaultTrafficFolder(const std::vector<apiclient::Node>& tree,
                                 const recorded::Plan& plan) {
  const std::string leaf(kTrafficFolder);
  for (const recorded::Row& row : plan.rows) {
    if (row.reuse && !row.reuse->folder.empty()) {
      return row.reuse->folder.substr(0, row.reuse->folder.find('/')) + "/" + leaf;
    }
  }
  if (!plan.addresses.empty()) {
    const std::string host = HostOfURL(plan.addresses.front().origin);
    if (!host.empty()) {
      for (const apiclient::Node& node : tree) {
        if (node.kind == apiclient::kNodeFolder && SameLetters(node.name, host)) {
          return node.path + "/" + leaf;
        }
      }
    }
  }
  return leaf;
}

l10n::Result<std::vector<recorded::Existing>> ExistingRequests(
    const std::vector<apiclient::Node>& tree, const std::vector<std::string>& methods,
    const RequestReader& read) {
  std::vector<recorded::Existing> out;
  std::vector<std::string> folders;
  const std::set<std::string> wanted(methods.begin(), methods.end());
  if (wanted.empty()) return out;
  if (auto walked = WalkExisting(tree, wanted, read, folders, out); !walked) {
    return std::unexpected(walked.error());
  }
  return out;
}

l10n::Result<std::vector<recorded::Existing>> ExistingCache::Get(
    std::uint64_t opening, const std::vector<apiclient::Node>& tree,
    const std::vector<std::string>& methods, const RequestReader& read) {
  {
    std::lock_guard lock(mu_);
    if (filled_ && opening_ == opening && methods_ == methods && tree_ == tree) return existing_;
  }
  auto existing = ExistingRequests(tree, methods, read);
  if (!existing) return existing;
  std::lock_guard lock(mu_);
  opening_ = opening;
  tree_ = tree;
  methods_ = methods;
  existing_ = *existing;
  filled_ = true;
  return existing;
}

l10n::Result<TrafficInputs> ReadTrafficInputs(const base::Context& ctx, ChainWorkspace& workspace,
                                              const TrafficChainRequest& request,
                                              ExistingCache* cache) {
  if (request.exchanges.size() > static_cast<std::size_t>(kMaxTrafficChainExchanges)) {
    return std::unexpected(kTrafficSelectionTooLarge);
  }
  ClientWorkspace& client = workspace.ClientSide();
  std::vector<traffic::Detail> details;
  std::set<std::string> seen;
  for (const traffic::ID& id : request.exchanges) {
    if (!seen.insert(id.String()).second) continue;
    const auto& exchanges = client.Recorded().Exchanges();
    if (!exchanges) return std::unexpected(traffic::kExchangeNotFound);
    auto detail = exchanges->Get(ctx, id);
    if (!detail) return std::unexpected(detail.error());
    details.push_back(std::move(*detail));
  }
  std::stable_sort(details.begin(), details.end(),
                   [](const auto& a, const auto& b) { return a.sequence < b.sequence; });

  TrafficInputs inputs;
  for (const traffic::Detail& detail : details)
    inputs.exchanges.push_back(RecordedExchange(detail));
  const std::string environment_id(base::TrimSpace(request.environment_id));
  if (!environment_id.empty()) {
    auto environment = client.EnvironmentStore().Get(ctx, apiclient::EnvironmentID(environment_id));
    if (!environment) return std::unexpected(environment.error());
    inputs.variables = std::move(environment->variables);
    inputs.environment = std::move(environment->name);
  }
  vault::Collections& collections = workspace.Collections();
  auto tree = collections.Tree(ctx);
  if (!tree) return std::unexpected(tree.error());
  inputs.tree = std::move(*tree);
  const RequestReader read = [&](const apiclient::RequestID& id) {
    return collections.Get(ctx, id);
  };
  const std::vector<std::string> methods = MethodsOf(inputs.exchanges);
  auto existing = cache ? cache->Get(client.Opening(), inputs.tree, methods, read)
                        : ExistingRequests(inputs.tree, methods, read);
  if (!existing) return std::unexpected(existing.error());
  inputs.existing = std::move(*existing);
  return inputs;
}

l10n::Result<TrafficChainPlan> PlanTrafficChain(const base::Context& ctx, ChainWorkspace& workspace,
                                                const TrafficChainRequest& request,
                                                ExistingCache& cache) {
  auto inputs = ReadTrafficInputs(ctx, workspace, request, &cache);
  if (!inputs) return std::unexpected(inputs.error());
  TrafficChainPlan out;
  out.plan =
      recorded::Discover(inputs->exchanges, request.include, inputs->variables, inputs->existing);
  out.exchanges = static_cast<int>(inputs->exchanges.size());
  out.folder = DefaultTrafficFolder(inputs->tree, out.plan);
  out.environment = std::move(inputs->environment);
  return out;
}

l10n::Result<TrafficChainCreated> CreateTrafficChain(const base::Context& ctx,
                                                     ChainWorkspace& workspace,
                                                     const TrafficChainCreate& create,
                                                     const ChainSaver& save) {
  // Read afresh: the plan reflects the workspace at this moment.
  auto inputs = ReadTrafficInputs(ctx, workspace, create, nullptr);
  if (!inputs) return std::unexpected(inputs.error());
  const recorded::Plan plan =
      recorded::Discover(inputs->exchanges, create.include, inputs->variables, inputs->existing);
  if (plan.problem) return std::unexpected(TrafficProblemError(*plan.problem));

  const std::string environment_id(base::TrimSpace(create.environment_id));
  recorded::Choices choices{.name = create.name,
                            .step_names = create.names,
                            .off = std::set<std::string>(create.off.begin(), create.off.end()),
                            .addresses = create.addresses,
                            .environment = !environment_id.empty(),
                            .sign_in = create.auth,
                            .new_id = [] { return traffic::NewID().String(); }};
  auto composition = recorded::Compose(choices, plan);
  if (!composition) return std::unexpected(composition.error());
  chain::Chain composed = chain::Normalize(composition->chain);
  if (auto valid = chain::Validate(composed); !valid) return std::unexpected(valid.error());

  std::string folder = TrimSlashes(create.folder);
  if (folder.empty()) folder = DefaultTrafficFolder(inputs->tree, plan);
  vault::Collections& collections = workspace.Collections();
  if (auto inside = vault::Within(collections.Root(), folder); !inside) {
    return std::unexpected(inside.error());
  }

  ClientWorkspace& client = workspace.ClientSide();
  TrafficChainCreated out;
  CollectionUndo undo(collections, client.EnvironmentStore());
  auto failed = [&](l10n::Error error) -> l10n::Result<TrafficChainCreated> {
    undo.Undo(ctx);
    return std::unexpected(std::move(error));
  };

  if (!composition->variables.empty() && !environment_id.empty()) {
    // storeTrafficSecrets
    auto environment = client.EnvironmentStore().Get(ctx, apiclient::EnvironmentID(environment_id));
    if (!environment) return std::unexpected(environment.error());
    apiclient::Environment next = *environment;
    next.variables = MergedSecrets(std::move(next.variables), composition->variables);
    auto saved = client.SaveEnvironment(ctx, next);
    if (!saved) return std::unexpected(saved.error());
    undo.Environment(environment->id, *environment);
    out.environment = saved->name;
    for (const auto& variable : composition->variables) out.variables.push_back(variable.key);
  }
  for (const apiclient::Request& request : composition->created) {
    auto saved = collections.Save(ctx, folder, request);
    if (!saved) return failed(saved.error());
    undo.Created(saved->id);
  }
  for (const apiclient::Request& request : composition->updated) {
    auto previous = collections.Get(ctx, request.id);
    if (!previous) return failed(previous.error());
    auto saved = collections.Save(ctx, "", request);
    if (!saved) return failed(saved.error());
    undo.Updated(std::move(*previous));
  }
  auto chain = save(ctx, folder, std::move(composed));
  if (!chain) return failed(chain.error());

  out.folder = folder;
  out.exchanges = static_cast<int>(inputs->exchanges.size());
  out.steps = static_cast<int>(chain->steps.size());
  out.links = composition->links;
  out.left_out = out.exchanges - plan.Steps();
  out.created = static_cast<int>(composition->created.size());
  out.reused = composition->reused;
  out.updated = static_cast<int>(composition->updated.size());
  out.kept = composition->kept;
  out.chain = std::move(*chain);
  return out;
}

}  // namespace dravo::app
