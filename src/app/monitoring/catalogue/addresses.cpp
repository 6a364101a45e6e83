/*
 * Turns monitors into displayable addresses, full request URLs and masked chain outlines. An
 * AddressBook finds the request of a monitor, fills its placeholders from a cached resolver and
 * has the result parsed into host and endpoint template. Concealed resolvers serve the addresses
 * and plain ones the full URLs, in separate caches that must not be mixed. BuildAddressedTree
 * shares one book over the whole catalogue, so monitors with a common environment or chain reuse
 * its reads. The caches are filled without a lock.
 */
#include "app/monitoring/catalogue/addresses.h"

#include <utility>

#include "app/chains/chain_details.h"
#include "app/monitoring/monitoring.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/environment.h"
#include "domain/chain/outline.h"
#include "domain/traffic/path_template.h"
#include "domain/uptime/stands_book.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/monitor_store.h"
#include "requester/address.h"

namespace dravo::app {
namespace {

constexpr std::string_view kPlaceholder = "{{";

// The mask as a URL path segment escapes it, in either letter case.
std::string EscapedMask(bool upper) {
  // Each byte gets its own escape, so a byte 0xE2 becomes %E2 in upper case and %e2 in lower case.
  std::string out;
  for (unsigned char c : apiclient::kMask) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    const char* digits = upper ? kUpper : kLower;
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0x0f];
  }
  return out;
}

bool ShowsMask(std::string_view text) {
  static const std::string kUpperMask = EscapedMask(true);
  static const std::string kLowerMask = EscapedMask(false);
  return text.find(apiclient::kMask) != std::string_view::npos ||
         text.find(kUpperMask) != std::string_view::npos ||
         text.find(kLowerMask) != std::string_view::npos;
}

// A chain monitor keeps the host of its first step but not the path, which would describe that
// step alone.
MonitorAddress ForMonitor(MonitorAddress address, const vault::MonitorEntry& monitor) {
  if (monitor.IsChain()) address.path_template.clear();
  return address;
}

}  // namespace

MonitorAddress MonitorAddressOf(std::string_view url) {
  const std::string text(base::TrimSpace(url));
  if (text.empty() || text.find(kPlaceholder) != std::string::npos) return {};
  const std::string absolute = text.find("://") == std::string::npos ? "https://" + text : text;
  auto parsed = requester::ParseAddress(absolute);
  if (!parsed || parsed->host.empty()) return {};
  MonitorAddress out;
  const std::string scheme = base::utf8::ToLower(parsed->scheme);
  // A port is dropped only together with its own scheme: 443 goes on https but stays in the host
  // on http, where it is not the default.
  const bool default_port =
      (parsed->port == "80" && scheme == "http") || (parsed->port == "443" && scheme == "https");
  out.host = default_port ? parsed->Hostname() : base::utf8::ToLower(parsed->HostPort());
  out.path_template = traffic::EndpointTemplate(parsed->path);
  return out;
}

bool RevealsSecret(std::string_view host, std::string_view path) {
  return ShowsMask(host) || ShowsMask(path);
}

// Sign-in is optional here: when it cannot be resolved or its request is not found, the view is
// still returned without it. A refresh request is looked at only once the sign-in was found.
std::optional<ChainView> LoadChainView(const base::Context& ctx, vault::Collections& collections,
                                       const chain::ID& id) {
  auto saved = collections.Chain(ctx, id);
  if (!saved) return std::nullopt;
  auto steps = ResolveSteps(ctx, collections, *saved);
  if (!steps) return std::nullopt;
  ChainView view;
  // The chain moves into the view only after its steps were resolved from it; from here on the
  // code must read view.value, as ResolveAuth does.
  view.value = std::move(*saved);
  for (ChainStep& step : *steps) view.steps.push_back(std::move(step.request));
  auto auth = ResolveAuth(ctx, collections, view.value);
  if (auth && *auth && (*auth)->sign_in.found) {
    view.sign_in = (*auth)->sign_in.request;
    if ((*auth)->refresh && (*auth)->refresh->found) view.refresh = (*auth)->refresh->request;
  }
  return view;
}

AddressBook::AddressBook(const base::Context& ctx, vault::Environments& environments,
                         vault::Collections& collections)
    : ctx_(ctx), environments_(environments), collections_(collections) {}

// A failed load is stored as an empty optional, so the same id is not tried again. The returned
// reference stays valid while further chains are added, since a map does not move its entries.
const std::optional<ChainView>& AddressBook::Chain(const std::string& id) {
  auto found = chains_.find(id);
  if (found == chains_.end()) {
    found = chains_.emplace(id, LoadChainView(ctx_, collections_, chain::ID(id))).first;
  }
  return found->second;
}

// An unread chain or one without steps gives an empty request, whose empty URL then ends as an
// unresolved address.
apiclient::Request AddressBook::RequestOf(const vault::MonitorEntry& monitor) {
  if (!monitor.IsChain()) return monitor.request;
  const auto& view = Chain(monitor.chain);
  if (!view || view->steps.empty()) return {};
  return view->steps.front();
}

// The cache key is the environment alone, so the caller must pair each cache with one value of
// concealed: plain_ with false, concealed_ with true. A mix-up would hand out real secrets where
// masked values are expected. An empty environment id is remembered as having no resolver, without
// a read.
const std::optional<apiclient::Resolver>& AddressBook::CachedResolver(
    Resolvers& cache, const std::string& environment, bool concealed) {
  auto found = cache.find(environment);
  if (found != cache.end()) return found->second;
  std::optional<apiclient::Resolver> resolver;
  if (!environment.empty()) {
    auto read = environments_.Get(ctx_, apiclient::EnvironmentID(environment));
    if (read) {
      const apiclient::Environment shown = concealed ? apiclient::Concealed(*read) : *read;
      resolver.emplace(shown.variables);
    }
  }
  return cache.emplace(environment, std::move(resolver)).first->second;
}

const std::optional<apiclient::Resolver>& AddressBook::PlainResolver(
    const std::string& environment) {
  return CachedResolver(plain_, environment, false);
}

std::string AddressBook::UrlOn(const vault::MonitorEntry& monitor, const std::string& environment) {
  std::string url(base::TrimSpace(RequestOf(monitor).url));
  if (url.find(kPlaceholder) == std::string::npos) return url;
  const auto& resolver = PlainResolver(environment);
  if (!resolver) return url;
  apiclient::Resolved resolved = resolver->Resolve(url);
  // One missing variable discards the whole resolved text, so the caller gets the URL as written
  // and not a half-filled one.
  if (!resolved.missing.empty()) return url;
  return std::move(resolved.text);
}

MonitorAddress AddressBook::AddressOn(const vault::MonitorEntry& monitor,
                                      const std::string& environment) {
  const std::string url(base::TrimSpace(RequestOf(monitor).url));
  // A URL without placeholders needs no environment, so it gets an address even when the
  // environment cannot be read.
  if (url.find(kPlaceholder) == std::string::npos) {
    return ForMonitor(MonitorAddressOf(url), monitor);
  }
  const auto& resolver = CachedResolver(concealed_, environment, true);
  if (!resolver) return {};
  const apiclient::Resolved resolved = resolver->Resolve(url);
  if (!resolved.missing.empty()) return {};
  MonitorAddress address = ForMonitor(MonitorAddressOf(resolved.text), monitor);
  // Concealed secrets resolve to the mask, so a mask in the host or template means the address
  // depends on a secret, and the whole address is withheld. A chain monitor has lost its path by
  // now, so a secret in the path of its first step does not hide its host.
  if (RevealsSecret(address.host, address.path_template)) return {};
  return address;
}

uptime::ChainOutline AddressBook::Outline(const std::string& id, const htmlreport::Mask& mask) {
  const auto& view = Chain(id);
  if (!view) return {};
  uptime::ChainOutline outline =
      chain::Outline(view->value, view->steps, view->sign_in, view->refresh);
  // Masking changes the outline built for this call; the cached view keeps its paths unmasked for
  // later use.
  auto hide = [&](uptime::ChainNode& node) {
    for (uptime::ChainCall& call : node.calls) call.path = mask.Text(call.path);
  };
  if (outline.sign_in) hide(*outline.sign_in);
  for (uptime::ChainNode& node : outline.steps) hide(node);
  return outline;
}

// Only a failed read of the catalogue fails the call. A monitor whose address cannot be worked out
// still gets an entry, with an empty address.
l10n::Result<AddressedTree> BuildAddressedTree(const base::Context& ctx,
                                               MonitoringWorkspace& workspace) {
  auto catalogue = workspace.Monitors().Catalog(ctx);
  if (!catalogue) return std::unexpected(catalogue.error());
  AddressedTree out;
  out.nodes = std::move(catalogue->tree);
  uptime::StandsBook stands(workspace.Monitors().Stands(ctx));
  uptime::MarkStands(stands, out.nodes, catalogue->entries);
  AddressBook book(ctx, workspace.Environments(), workspace.Collections());
  for (const vault::MonitorEntry& entry : catalogue->entries) {
    out.addresses[entry.id.String()] = book.AddressOn(entry, entry.environment_id);
    if (entry.IsChain()) {
      // AddressOn has already loaded this chain through the same book, so this is a cache lookup
      // and not a second read.
      const auto& view = book.Chain(entry.chain);
      out.chain_names[entry.id.String()] = view ? view->value.name : std::string();
    }
  }
  return out;
}

}  // namespace dravo::app
