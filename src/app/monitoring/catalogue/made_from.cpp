/*
 * Makes monitors from saved requests, recorded exchanges and whole collection folders. Single
 * requests all end in FromRequest, which drafts, saves and then reloads the schedule. The folder
 * import saves through the same callback but reloads once after its walk, not per monitor. Only
 * recorded requests pass through the credential filter, and that has to happen before FromRequest,
 * since it saves at once. The save callback must be set; the reload callback may be empty.
 */
#include "app/monitoring/catalogue/made_from.h"

#include <algorithm>
#include <utility>

#include "app/client/client_from_traffic.h"
#include "app/monitoring/monitoring.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/errors.h"
#include "domain/recorded/values.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "domain/traffic/repository.h"
#include "domain/uptime/assertion.h"
#include "l10n/phrase.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/monitor_store.h"

namespace dravo::app {

// Case and surrounding blanks do not matter, so " authorization " counts. The two names here are
// compared whole; whatever else counts as a credential is decided by recorded::SecretWord.
bool CredentialHeader(std::string_view name) {
  const std::string trimmed(base::TrimSpace(name));
  return base::utf8::EqualFold(trimmed, "Authorization") ||
         base::utf8::EqualFold(trimmed, "Proxy-Authorization") || recorded::SecretWord(trimmed);
}

std::vector<std::string> WithoutCredentials(apiclient::Request& request) {
  std::vector<std::string> withheld;
  // The predicate also collects the names, in header order. Every matching header is removed, but
  // a repeated one is named once: two Authorization headers both go and give one entry.
  std::erase_if(request.headers, [&](const apiclient::KeyValue& header) {
    if (!CredentialHeader(header.key)) return false;
    const bool seen = std::ranges::any_of(
        withheld, [&](const std::string& name) { return base::utf8::EqualFold(name, header.key); });
    if (!seen) withheld.push_back(std::string(base::TrimSpace(header.key)));
    return true;
  });
  return withheld;
}

l10n::Result<vault::MonitorEntry> FromRequest(const base::Context& ctx,
                                              const MonitorSources& sources,
                                              std::string_view folder, apiclient::Request request) {
  // The active environment is read now and stored in the draft.
  vault::MonitorEntry draft =
      DraftFor(apiclient::Normalize(std::move(request)), sources.workspace.ActiveEnvironment());
  auto saved = sources.save(ctx, folder, std::move(draft));
  // A failed save leaves nothing new to schedule, so the error goes back without a reload.
  if (saved && sources.reload) sources.reload();
  return saved;
}

namespace {

// Walks the tree depth first and makes each monitor folder before its contents. The first error
// stops the walk at every level; `created` is a reference so that the caller still learns how many
// monitors were saved by then.
l10n::Result<void> ImportNodes(const base::Context& ctx, const MonitorSources& sources,
                               const std::vector<apiclient::Node>& nodes, const std::string& folder,
                               const std::string& environment, int& created) {
  MonitoringWorkspace& workspace = sources.workspace;
  for (const apiclient::Node& node : nodes) {
    if (node.kind == apiclient::kNodeFolder) {
      auto inner = workspace.Monitors().EnsureFolder(folder, node.name);
      if (!inner) return std::unexpected(inner.error());
      if (auto r = ImportNodes(ctx, sources, node.children, *inner, environment, created); !r) {
        return r;
      }
    } else if (node.kind == apiclient::kNodeRequest) {
      // The tree node supplies only the identifier; the request itself is loaded from the
      // collections.
      auto request = workspace.Collections().Get(ctx, apiclient::RequestID(node.id));
      if (!request) return std::unexpected(request.error());
      auto saved = sources.save(ctx, folder,
                                DraftFor(apiclient::Normalize(std::move(*request)), environment));
      if (!saved) return std::unexpected(saved.error());
      ++created;
    }
  }
  return {};
}

}  // namespace

// The result points into `nodes`, so the tree must outlive it. A folder is tested before its
// children, and null means that no folder has this path.
const apiclient::Node* FindCollectionFolder(const std::vector<apiclient::Node>& nodes,
                                            std::string_view path) {
  for (const apiclient::Node& node : nodes) {
    if (node.kind != apiclient::kNodeFolder) continue;
    if (node.path == path) return &node;
    if (const apiclient::Node* inner = FindCollectionFolder(node.children, path)) return inner;
  }
  return nullptr;
}

l10n::Result<vault::MonitorEntry> FromCollection(const base::Context& ctx,
                                                 const MonitorSources& sources,
                                                 const apiclient::RequestID& id,
                                                 std::string_view folder) {
  auto request = sources.workspace.Collections().Get(ctx, id);
  if (!request) return std::unexpected(request.error());
  return FromRequest(ctx, sources, folder, std::move(*request));
}

l10n::Result<MadeMonitor> FromExchange(const base::Context& ctx, const MonitorSources& sources,
                                       const traffic::ID& id, std::string_view folder) {
  traffic::Repository* exchanges = sources.workspace.CheckExchanges();
  // Without an exchange store the caller gets the same error as for an exchange that does not
  // exist.
  if (!exchanges) return std::unexpected(traffic::kExchangeNotFound);
  auto detail = exchanges->Get(ctx, id);
  if (!detail) return std::unexpected(detail.error());
  apiclient::Request request = RequestFromDetail(*detail);
  MadeMonitor out;
  out.withheld = WithoutCredentials(request);
  auto saved = FromRequest(ctx, sources, folder, std::move(request));
  if (!saved) return std::unexpected(saved.error());
  out.entry = std::move(*saved);
  return out;
}

l10n::Result<CollectionImport> FromCollectionFolder(const base::Context& ctx,
                                                    const MonitorSources& sources,
                                                    std::string_view path) {
  MonitoringWorkspace& workspace = sources.workspace;
  // Kept in a local until the import is done, because `found` points into it.
  auto tree = workspace.Collections().Tree(ctx);
  if (!tree) return std::unexpected(tree.error());
  const apiclient::Node* found = FindCollectionFolder(*tree, path);
  if (!found) return std::unexpected(apiclient::kFolderNotFound);
  // The target is always at the root and takes only the folder's own name, however deep the folder
  // lies in the collection.
  auto top = workspace.Monitors().EnsureFolder("", found->name);
  if (!top) return std::unexpected(top.error());
  CollectionImport out{.folder = *top, .created = 0};
  auto imported =
      ImportNodes(ctx, sources, found->children, *top, workspace.ActiveEnvironment(), out.created);
  // Reloads before the error is looked at: if two requests were saved and the third failed, those
  // two are scheduled and the caller still gets the error. With nothing saved there is no reload,
  // even if folders were made.
  if (out.created > 0 && sources.reload) sources.reload();
  if (!imported) return std::unexpected(imported.error());
  return out;
}

}  // namespace dravo::app
