#include "domain/mocks/server.h"

#include <algorithm>
#include <unordered_set>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/limits.h"
#include "domain/mocks/probe.h"
#include "l10n/lang.h"

namespace dravo::mocks {
namespace {

std::string_view TrimSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string Shown(std::string_view value) {
  if (!LongerThan(value, kMaxConditionValueLength)) return std::string(value);
  return std::string(base::utf8::Prefix(value, kMaxConditionValueLength)) + "…";
}

}  // namespace

Endpoint Endpoint::Normalize() const {
  Endpoint out;
  static_cast<Rule&>(out) = Rule::Normalize();
  out.match.host.clear();
  out.folder = std::string(TrimSlashes(base::TrimSpace(folder)));
  return out;
}

l10n::Result<void> Endpoint::Validate() const {
  auto valid = Rule::Validate();
  if (valid) return valid;
  if (valid.error().Is(kMockNameEmpty)) return std::unexpected(kEndpointNameEmpty);
  if (valid.error().Is(kMockNameLong)) return std::unexpected(kEndpointNameLong);
  return valid;
}

Server Server::Normalize() const {
  Server out = *this;
  out.name = std::string(base::TrimSpace(name));
  out.description = std::string(base::TrimSpace(description));
  for (auto& endpoint : out.endpoints) endpoint = endpoint.Normalize();
  return out;
}

l10n::Result<void> Server::Validate() const {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kServerNameEmpty);
  if (LongerThan(trimmed, kMaxNameLength)) return std::unexpected(kServerNameLong);
  if (LongerThan(description, kMaxDescriptionLength)) return std::unexpected(kDescriptionLong);
  if (!ValidPort(port)) return std::unexpected(kPortInvalid);
  std::unordered_set<std::string_view> seen;
  for (const auto& endpoint : endpoints) {
    if (!seen.insert(endpoint.id).second) return std::unexpected(kEndpointTwice);
    if (auto valid = endpoint.Validate(); !valid) {
      return std::unexpected(l10n::Error::Wrap(valid.error(), "domain.mocks.error.endpoint",
                                               {{"name", endpoint.name}}));
    }
  }
  return {};
}

std::optional<Endpoint> Server::Endpoint(const ID& endpoint_id) const {
  for (const auto& endpoint : endpoints) {
    if (endpoint.id == endpoint_id) return endpoint;
  }
  return std::nullopt;
}

std::vector<Endpoint> Server::EndpointsIn(std::string_view folder) const {
  std::string_view wanted = TrimSlashes(folder);
  if (wanted.empty()) return endpoints;
  std::vector<mocks::Endpoint> out;
  for (const auto& endpoint : endpoints) {
    std::string_view in = endpoint.folder;
    if (in == wanted ||
        (in.starts_with(wanted) && in.size() > wanted.size() && in[wanted.size()] == '/')) {
      out.push_back(endpoint);
    }
  }
  return out;
}

const Rule* Server::Respond(const Request& request) const {
  auto enabled = [](const Rule& rule) { return rule.enabled; };
  if (request.host.empty()) return Best(endpoints, request, enabled);
  Request hostless = request;
  hostless.host.clear();
  return Best(endpoints, hostless, enabled);
}

std::optional<Unmatched> Server::Unmatched(const Request& request) const {
  Request hostless = request;
  hostless.host.clear();
  Probe probe(hostless);
  mocks::Unmatched out;
  std::vector<Field> fields;
  for (const auto& endpoint : endpoints) {
    if (endpoint.match.conditions.empty() || !endpoint.enabled ||
        !endpoint.match.Covers(request.method, "", request.path)) {
      continue;
    }
    out.variants.push_back(endpoint);
    for (const auto& condition : endpoint.match.conditions) {
      Field field = condition.Field();
      if (std::find(fields.begin(), fields.end(), field) != fields.end()) continue;
      ReceivedField received{field.source, field.name, {}};
      const auto& values = probe.ValuesOf(field);
      for (std::size_t i = 0; i < values.size() && i < kMaxReceivedValues; ++i) {
        received.values.push_back(Shown(values[i]));
      }
      out.received.push_back(std::move(received));
      fields.push_back(std::move(field));
    }
  }
  if (out.variants.empty()) return std::nullopt;
  return out;
}

Server NewServer(ServerID id, std::string name, int port) {
  Server server;
  server.id = std::move(id);
  server.name = std::move(name);
  server.port = port;
  return server;
}

Endpoint NewEndpoint(ID id) {
  Endpoint endpoint;
  static_cast<Rule&>(endpoint) = New(std::move(id), l10n::T("domain.mocks.new-endpoint"));
  return endpoint;
}

bool ValidPort(int port) { return port >= 1 && port <= kMaxPort; }

std::string ClampDescription(std::string_view description) {
  return std::string(base::utf8::Prefix(description, kMaxDescriptionLength));
}

l10n::Result<void> ValidateFolderName(std::string_view name) {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kFolderNameEmpty);
  if (LongerThan(trimmed, kMaxNameLength)) return std::unexpected(kFolderNameLong);
  return {};
}

namespace {

// `server` names the other server that has the port, so that its owner text follows the
// language; reserved owners come localised from the caller.
l10n::Error PortTaken(int port, std::string owner, std::optional<std::string> server) {
  return l10n::Error::WithDetail<PortConflictError>(
      PortConflictError{port, std::move(owner)},
      [server = std::move(server)](const PortConflictError& conflict) {
        std::string shown = server ? l10n::T("domain.mocks.port-owner-server", {{"name", *server}})
                                   : conflict.owner;
        return l10n::T("domain.mocks.error.port-taken",
                       {{"port", std::to_string(conflict.port)}, {"owner", shown}});
      });
}

}  // namespace

l10n::Result<void> CheckPort(const std::vector<Server>& servers, const ReservedPorts& reserved,
                             const Server& server) {
  if (auto it = reserved.find(server.port); it != reserved.end()) {
    return std::unexpected(PortTaken(server.port, it->second, std::nullopt));
  }
  for (const auto& other : servers) {
    if (other.id == server.id || other.port != server.port) continue;
    return std::unexpected(
        PortTaken(server.port, l10n::T("domain.mocks.port-owner-server", {{"name", other.name}}),
                  other.name));
  }
  return {};
}

l10n::Result<int> FreePort(const std::vector<Server>& servers, const ReservedPorts& reserved) {
  std::vector<bool> taken(kMaxPort + 1, false);
  for (const auto& [port, owner] : reserved) {
    if (ValidPort(port)) taken[port] = true;
  }
  for (const auto& server : servers) {
    if (ValidPort(server.port)) taken[server.port] = true;
  }
  for (int port = kFirstMockPort; port <= kMaxPort; ++port) {
    if (!taken[port]) return port;
  }
  return std::unexpected(kPortsExhausted);
}

}  // namespace dravo::mocks
