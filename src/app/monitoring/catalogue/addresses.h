#pragma once

// Where each monitor points: the host and endpoint template of its request (the first step's for
// a chain monitor), worked out from the concealed values of its environment so that an address
// needing a secret is never shown, and the chains those monitors run, each read once.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/resolver.h"
#include "domain/chain/chain.h"
#include "domain/uptime/chain_outline.h"
#include "domain/uptime/node.h"
#include "l10n/error.h"
#include "platform/htmlreport/mask.h"
#include "platform/storage/vault/monitor_entry.h"

namespace dravo::vault {
class Collections;
class Environments;
}  // namespace dravo::vault

namespace dravo::app {

class MonitoringWorkspace;

struct MonitorAddress {
  std::string host;           // lower case, with the port unless it is the scheme's default
  std::string path_template;  // endpoint template; always empty for a chain monitor

  bool Resolved() const { return !host.empty(); }
  friend bool operator==(const MonitorAddress&, const MonitorAddress&) = default;
};

// The address of a URL without placeholders; empty for one that still has any or does not parse.
// A URL without a scheme is read as https.
MonitorAddress MonitorAddressOf(std::string_view url);
// Whether the host or path shows the secret mask, as it is or escaped.
bool RevealsSecret(std::string_view host, std::string_view path);

struct ChainView {
  chain::Chain value;
  std::vector<apiclient::Request> steps;  // a missing request stands as its id alone
  std::optional<apiclient::Request> sign_in;
  std::optional<apiclient::Request> refresh;
};

// None when the chain or one of its steps cannot be read.
std::optional<ChainView> LoadChainView(const base::Context& ctx, vault::Collections& collections,
                                       const chain::ID& id);

// One per operation and task: it reads every environment and chain at most once, failed reads
// included. Nothing in it fails; what cannot be worked out is empty.
class AddressBook {
 public:
  AddressBook(const base::Context& ctx, vault::Environments& environments,
              vault::Collections& collections);

  MonitorAddress AddressOn(const vault::MonitorEntry& monitor, const std::string& environment);
  // The request a monitor stands for: its own, or its chain's first step's (empty when none).
  apiclient::Request RequestOf(const vault::MonitorEntry& monitor);
  const std::optional<ChainView>& Chain(const std::string& id);
  // The chain drawn as calls, their paths masked.
  uptime::ChainOutline Outline(const std::string& id, const htmlreport::Mask& mask);
  // The environment's resolver with its values as they are, for the full URL of a report.
  const std::optional<apiclient::Resolver>& PlainResolver(const std::string& environment);
  // The request's URL resolved on the environment with secrets as stored (mask it before it is
  // shown); as written, trimmed, when a placeholder stays unresolved.
  std::string UrlOn(const vault::MonitorEntry& monitor, const std::string& environment);

 private:
  using Resolvers = std::map<std::string, std::optional<apiclient::Resolver>>;
  const std::optional<apiclient::Resolver>& CachedResolver(Resolvers& cache,
                                                           const std::string& environment,
                                                           bool concealed);

  base::Context ctx_;
  vault::Environments& environments_;
  vault::Collections& collections_;
  Resolvers plain_;
  Resolvers concealed_;
  std::map<std::string, std::optional<ChainView>> chains_;
};

struct AddressedTree {
  std::vector<uptime::Node> nodes;                  // stands marked
  std::map<std::string, MonitorAddress> addresses;  // every monitor
  std::map<std::string, std::string> chain_names;   // every chain monitor; empty when unread
};

// The monitor tree with stands marked and the address of every monitor on its own environment.
l10n::Result<AddressedTree> BuildAddressedTree(const base::Context& ctx,
                                               MonitoringWorkspace& workspace);

}  // namespace dravo::app
