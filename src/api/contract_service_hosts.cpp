// The host comparison methods of the contract service.

#include "api/contract_service.h"
#include "api/methods.h"
#include "api/sessions.h"
#include "app/session.h"
#include "app/shared/errors.h"

namespace dravo::api {

// Host comparisons go straight to the `Hosts()` part of the session's contracts and need no
// `ContractCases`. The list is empty without a workspace as well as when the node has no
// differences to show.
l10n::Result<std::vector<HostDiffDTO>> ContractService::HostDiffs(
    const base::Context& ctx, const ContractNodeDTO& node) const {
  std::vector<HostDiffDTO> out;
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return out;
    return std::unexpected(session.error());
  }
  auto diffs = (*session)->Contracts().Hosts().Diffs(ctx, node.Node());
  if (!diffs) return std::unexpected(diffs.error());
  out.reserve(diffs->size());
  for (const app::HostDiff& d : *diffs) out.push_back(ToHostDiffDTO(d));
  return out;
}

// `key` names the contract on one host and `other` is the host to compare it with.
l10n::Result<std::optional<HostDiffDTO>> ContractService::HostDiff(const base::Context& ctx,
                                                                   const ContractKeyDTO& key,
                                                                   const std::string& other) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<HostDiffDTO>();
    return std::unexpected(session.error());
  }
  // The outer result tells failure from success and the inner optional tells whether there is a
  // difference record. Both have to be tested before `**diff` is read.
  auto diff = (*session)->Contracts().Hosts().Diff(ctx, key.Key(), other);
  if (!diff) return std::unexpected(diff.error());
  if (!*diff) return std::optional<HostDiffDTO>();
  return std::optional<HostDiffDTO>(ToHostDiffDTO(**diff));
}

// Here the whole list is converted in one call, so an empty list of peers passes through without a
// special case.
l10n::Result<std::vector<HostPeerDTO>> ContractService::HostPeers(const base::Context& ctx,
                                                                  const std::string& host) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::vector<HostPeerDTO>();
    return std::unexpected(session.error());
  }
  auto peers = (*session)->Contracts().Hosts().Peers(ctx, host);
  if (!peers) return std::unexpected(peers.error());
  return ToHostPeerDTOs(*peers);
}

// With a session, this gives either a comparison or an error; the empty answer stands for the
// missing workspace alone.
l10n::Result<std::optional<HostComparisonDTO>> ContractService::CompareHosts(
    const base::Context& ctx, const std::string& here, const std::string& there) const {
  auto session = sessions_.Session();
  if (!session) {
    if (session.error() == app::kNoWorkspace) return std::optional<HostComparisonDTO>();
    return std::unexpected(session.error());
  }
  auto compared = (*session)->Contracts().Hosts().Compare(ctx, here, there);
  if (!compared) return std::unexpected(compared.error());
  // Only the `comparison` member goes to the front end; whatever else the result holds ends here.
  return std::optional<HostComparisonDTO>(ToHostComparisonDTO(compared->comparison));
}

// Called from `Bind`, with names under the same service. The arguments are taken by value and
// handed on by reference, which is fine because each method finishes before its lambda returns.
// `here` and `there` have the same type, so keep their order the same in the lambda and the call.
void ContractService::BindHosts(Methods& methods) {
  const std::string service(kServiceName);
  methods.Bind(service, "HostDiffs", [this](const base::Context& ctx, ContractNodeDTO node) {
    return HostDiffs(ctx, node);
  });
  methods.Bind(service, "HostDiff",
               [this](const base::Context& ctx, ContractKeyDTO key, std::string other) {
                 return HostDiff(ctx, key, other);
               });
  methods.Bind(service, "HostPeers",
               [this](const base::Context& ctx, std::string host) { return HostPeers(ctx, host); });
  methods.Bind(service, "CompareHosts",
               [this](const base::Context& ctx, std::string here, std::string there) {
                 return CompareHosts(ctx, here, there);
               });
}

}  // namespace dravo::api
