#pragma once

// Proxy mocks made from recorded traffic: one mock from one exchange, mocks for selected
// endpoints (one per response variant), and switching and deleting several mocks at once. The
// steps shared with mock servers made from traffic live here too: the draft of a mock from an
// exchange, its names, and storing a recorded body (decoded, optionally with the recorded base
// URLs rewritten) as a rule's body file.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mocks/mock_variants.h"
#include "app/traffic/bodies.h"
#include "base/context.h"
#include "domain/mocks/rule.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::vault {
class Mocks;
}  // namespace dravo::vault

namespace dravo::app {

class RecordedTraffic;
class MockWorkspace;

// "core.mock-server-scenarios.error.no-node": a blank host.
extern const l10n::Error kNoNode;
// "core.mock-server-scenarios.error.empty-selection": nothing selected, or nothing recorded
// matches the selection.
extern const l10n::Error kEmptySelection;

// Only this much of a body is held to rewrite its base URLs; larger ones pass unchanged.
inline constexpr std::size_t kMaxRewrittenBody = std::size_t{8} << 20;

// A recorded endpoint the user chose; the path may be a template with "{id}".
struct EndpointRef {
  std::string host;
  std::string method;
  std::string path;
};

// A mock made from an exchange, with the recorded response body to store.
struct MockDraft {
  mocks::Rule rule;
  BodySource body;
  std::vector<std::string> warnings;
};

struct MocksBatch {
  std::vector<mocks::Rule> created;  // as stored, in creation order
  int skipped = 0;                   // endpoints or variants an existing mock already covers
  std::vector<EndpointVariants> variants;
  std::vector<std::string> warnings;
};

// The endpoints recorded for a selection, in the store's order per host, and the distinct hosts
// in order of first appearance.
struct SelectedEndpoints {
  std::vector<traffic::Endpoint> endpoints;
  std::vector<std::string> hosts;
};

// The last path segment, or the last two when the last is a version, a number, a long hex run
// or "{id}"; "/" for the root; at most 120 code points.
std::string EndpointName(std::string_view path);
// VariantName of the method, a blank and EndpointName of the path.
std::string MockVariantName(std::string_view method, std::string_view path,
                            const std::vector<mocks::Condition>& conditions);
// The recorded response headers a mock repeats: framing, encoding and date left out, names in
// byte order, values in recorded order.
std::vector<mocks::Header> MockHeaders(const traffic::Header& recorded);
// A disabled mock answering as the server did, not stored yet, with its warnings.
MockDraft MockFromDetail(const traffic::Detail& exchange);
// Whether a rule already answers the endpoint with these conditions.
bool HasMockFor(const std::vector<mocks::Rule>& rules,
                const std::vector<mocks::Condition>& conditions, const traffic::Endpoint& endpoint);
// Whether the status is informational (1xx), which no mock can answer with; then the warning.
std::optional<std::string> InformationalWarning(int status);

// A body stream as the stores read it; reads fail once the context ends.
vault::ByteReader ReaderOf(const base::Context& ctx, std::shared_ptr<BodyStream> stream);
// The body with the bases' absolute URLs made "{{baseUrl}}" when it is UTF-8 of at most 8 MiB;
// any other body streams through unchanged.
vault::ByteReader RewritingReader(vault::ByteReader body, std::vector<std::string> bases);

// Opens the recorded body decoded and hands it to `save` as a stream body change.
template <class T>
using SaveFn = std::function<l10n::Result<T>(const vault::BodyChange&)>;
template <class T>
l10n::Result<T> SaveWithBody(const base::Context& ctx, const RecordedTraffic& core,
                             const SaveFn<T>& save, const BodySource& body,
                             const std::vector<std::string>& bases = {});

// The recorded endpoints of the references, by the store's endpoint summary of each host.
l10n::Result<SelectedEndpoints> SelectEndpoints(const base::Context& ctx,
                                                const RecordedTraffic& core,
                                                const std::vector<EndpointRef>& refs);

// The conditions of the variant the exchange belongs to, and the split's warnings.
struct ExchangeConditions {
  std::vector<mocks::Condition> conditions;
  std::vector<std::string> warnings;
};
l10n::Result<ExchangeConditions> ConditionsOfExchange(const base::Context& ctx,
                                                      const RecordedTraffic& core,
                                                      const traffic::Detail& exchange);

// A new disabled mock from the exchange, stored with its body; the mock rules reloaded.
l10n::Result<MockDraft> MockFromExchange(const base::Context& ctx, MockWorkspace& session,
                                         vault::Mocks& store, const traffic::ID& id);
// A mock per response variant of each selected endpoint that no mock covers yet. A failure
// returns the batch built so far beside the error.
struct MocksBatchResult {
  MocksBatch batch;
  l10n::Result<void> outcome;
};
MocksBatchResult MocksFromSelection(const base::Context& ctx, MockWorkspace& session,
                                    vault::Mocks& store, const std::vector<EndpointRef>& refs);
// The rules handled before the first failure, and that failure (else the reload's).
struct MocksHandled {
  std::vector<mocks::Rule> rules;
  l10n::Result<void> outcome;
};
MocksHandled SetMocksEnabled(const base::Context& ctx, MockWorkspace& session, vault::Mocks& store,
                             const std::vector<mocks::ID>& ids, bool enabled);
// The removed identifiers with the joined failures.
struct MocksRemoved {
  std::vector<mocks::ID> removed;
  l10n::Result<void> outcome;
};
MocksRemoved DeleteMocks(const base::Context& ctx, MockWorkspace& session,
                         const std::vector<mocks::ID>& ids);

}  // namespace dravo::app
