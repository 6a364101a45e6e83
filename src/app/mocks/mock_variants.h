#pragma once

// The recent exchanges of one recorded endpoint that reached its server, described as samples
// (request fields and a response fingerprint) and divided into response variants. Mocks and mock
// servers made from traffic create one rule per variant from this.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/mocks/variants.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"

namespace dravo::app {

class RecordedTraffic;

// Exchanges an endpoint's analysis reads at most, and the pages of summaries it scans for them.
inline constexpr int kVariantHistory = 100;
inline constexpr int kHistoryPage = 200;
inline constexpr int kHistoryPages = 10;
// Larger request bodies are not read for matching.
inline constexpr std::int64_t kMaxMatchBody = 262144;

// An endpoint that split into several variants, as the user is told of it.
struct EndpointVariants {
  std::string method;
  std::string host;
  std::string path;  // the shown path
  int count = 0;
  std::vector<mocks::Field> fields;
};

// One endpoint's analysis: the exchanges used, oldest first (sample i is exchange i), and their
// split.
struct EndpointTraffic {
  traffic::Endpoint endpoint;
  std::vector<traffic::Detail> exchanges;
  mocks::VariantSplit split;

  // Nothing unless there are two variants or more.
  std::optional<EndpointVariants> Summary() const;
  // The unresolved-split warning in the interface language, or none.
  std::vector<std::string> Warnings() const;
};

// The template of a templated endpoint, else its path.
std::string ShownPath(const traffic::Endpoint& endpoint);
// "GET localhost:8080/users/{id}".
std::string EndpointLabel(const traffic::Endpoint& endpoint);
// The base, " · " and the conditions as name=value (values over 32 code points cut to 31 and
// "…"), at most 120 code points; the base alone without conditions.
std::string VariantName(std::string_view base, const std::vector<mocks::Condition>& conditions);
// Whether a recorded request target belongs to the endpoint, byte for byte.
bool SameEndpoint(std::string_view recorded_path, bool templated,
                  const traffic::Endpoint& endpoint);
// The exchange as the server answered it: chaos that replaced a kept server response is undone.
// False when the server's response is unknown.
std::pair<traffic::Detail, bool> ServerDetail(const traffic::Detail& exchange);
// A detail with the endpoint's method, host and path, scheme "https" and nothing else.
traffic::Detail SyntheticDetail(const traffic::Endpoint& endpoint);

// The newest `limit` answered exchanges of the endpoint (unanswered ones when none answered),
// as their servers answered them, oldest first.
l10n::Result<std::vector<traffic::Detail>> EndpointHistory(const base::Context& ctx,
                                                           const RecordedTraffic& core, int limit,
                                                           const traffic::Endpoint& endpoint);
// The newest exchange of EndpointHistory, or the synthetic detail.
l10n::Result<traffic::Detail> LatestExchange(const base::Context& ctx, const RecordedTraffic& core,
                                             const traffic::Endpoint& endpoint);

// The request body used for matching: none when encoded, cut or over 256 KiB.
std::string MatchBody(const RecordedTraffic& core, const traffic::Detail& exchange);
// The status, ":" and the SHA-256 of the decoded body; the status and the body reference when
// the body can't be read.
std::string ResponseFingerprint(const RecordedTraffic& core, const traffic::Detail& exchange);
mocks::VariantSample SampleOf(const RecordedTraffic& core, const traffic::Detail& exchange);

// Splits the exchanges (oldest first) of the endpoint; no exchange counts as the synthetic one.
EndpointTraffic SplitTraffic(const RecordedTraffic& core, std::vector<traffic::Detail> exchanges,
                             const traffic::Endpoint& endpoint);
// EndpointHistory of kVariantHistory exchanges, then SplitTraffic.
l10n::Result<EndpointTraffic> AnalyseEndpoint(const base::Context& ctx, const RecordedTraffic& core,
                                              const traffic::Endpoint& endpoint);

}  // namespace dravo::app
