#pragma once

// Mock servers: named sets of endpoints answered on one local port, the choice of the endpoint
// that answers, the explanation of a miss, and the workspace checks of ports.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/mocks/fields.h"
#include "domain/mocks/match.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"

namespace dravo::mocks {

// A mock rule placed in a folder of its server. It never has a host pattern: the server answers
// on its own port whatever the Host header says.
struct Endpoint : Rule {
  // Segments separated by "/", no slash at either end; empty for the server's top level.
  std::string folder;

  // The rule normalised, the host emptied, the folder trimmed of blanks and then of slashes.
  Endpoint Normalize() const;
  // The rule's validation with the endpoint's own name errors.
  l10n::Result<void> Validate() const;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// What the request carried in one field that a variant's conditions test.
struct ReceivedField {
  ConditionSource source;
  std::string name;
  std::vector<std::string> values;  // the first 16, each cut to 1,024 code points and "…"

  friend bool operator==(const ReceivedField&, const ReceivedField&) = default;
};

// Why no endpoint answered: the endpoints that would have, had their conditions held.
struct Unmatched {
  std::vector<Rule> variants;           // in endpoint order
  std::vector<ReceivedField> received;  // one per tested field, in order of first appearance
};

struct Server {
  ServerID id;
  std::string name;         // 1 to 128 code points after trimming
  std::string description;  // at most 2000 code points
  int port = 0;             // 1 to 65535
  std::vector<mocks::Endpoint> endpoints;
  std::vector<std::string> folders;  // as the store lists them; may be empty of endpoints

  // Name and description trimmed, every endpoint normalised; ID, port and folders untouched.
  Server Normalize() const;
  // Name, description, port, then the endpoints in order: a repeated ID, else the endpoint's
  // own failure behind its name.
  l10n::Result<void> Validate() const;
  // The first endpoint with the ID.
  std::optional<mocks::Endpoint> Endpoint(const ID& id) const;
  // The endpoints in the folder and every folder below it; "" or "/" gives all of them.
  std::vector<mocks::Endpoint> EndpointsIn(std::string_view folder) const;
  // The answering endpoint's rule, hosts not counting; it lives as long as the server.
  const Rule* Respond(const Request& request) const;
  // The explanation of a miss, when any enabled endpoint with conditions covers the method and
  // path. Conditions are not evaluated: the caller asks after Respond found nothing.
  std::optional<mocks::Unmatched> Unmatched(const Request& request) const;

  friend bool operator==(const Server&, const Server&) = default;
};

// A server with no description, endpoints or folders.
Server NewServer(ServerID id, std::string name, int port);
// An enabled endpoint named "New endpoint" in the current language, answering JSON on "/".
mocks::Endpoint NewEndpoint(ID id);

bool ValidPort(int port);
// The first 2,000 code points of a description, without an ellipsis.
std::string ClampDescription(std::string_view description);
l10n::Result<void> ValidateFolderName(std::string_view name);

// The port a server wants is in use. Find it in an error with Find<PortConflictError>(); the
// text is "port {port} is already in use: {owner}" in the current language.
struct PortConflictError {
  int port = 0;
  std::string owner;  // localised: another server, or what a reserved port belongs to
};

// Reserved ports with the localised name of their owner (the proxy's port, say).
using ReservedPorts = std::map<int, std::string>;

// Whether the server may keep its port among the workspace's servers: a reserved port or one of
// another server (a different ID, the first in list order) is a conflict. A check over the
// definitions, not of the machine's sockets; the range is not looked at.
l10n::Result<void> CheckPort(const std::vector<Server>& servers, const ReservedPorts& reserved,
                             const Server& server);
// The lowest port from 9091 that is neither reserved nor any server's, else ports-exhausted.
l10n::Result<int> FreePort(const std::vector<Server>& servers, const ReservedPorts& reserved);

}  // namespace dravo::mocks
