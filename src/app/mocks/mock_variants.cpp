#include "app/mocks/mock_variants.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "app/mocks/naming.h"
#include "app/traffic/bodies.h"
#include "app/traffic/recorded_traffic.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/fields.h"
#include "domain/traffic/path_template.h"
#include "l10n/lang.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::app {
namespace {

constexpr std::size_t kMaxNameLength = 120;
constexpr std::size_t kMaxShownValue = 32;

std::string Cut(std::string_view text, std::size_t count) {
  return std::string(base::utf8::Prefix(text, count));
}

// The endpoint's history query. Its rows are found by the stored path template, which for a
// path without identifiers is the normalised path itself, so the (host, template) index serves
// them; the origin is checked on the rows, as filtering by it would make the store walk the
// whole proxy history instead.
traffic::Filter HistoryFilter(const traffic::Endpoint& endpoint, bool templated) {
  traffic::Filter filter;
  filter.host = endpoint.host;
  filter.methods = {endpoint.method};
  filter.path = endpoint.path;
  filter.path_exact = true;
  filter.limit = kHistoryPage;
  if (templated) {
    filter.path_template =
        endpoint.endpoint_template.empty() ? endpoint.path : endpoint.endpoint_template;
  } else {
    // Only where the template is the path itself: a path with identifier-like segments shares
    // its template with its siblings, which would crowd its own rows out of the pages.
    std::string_view bare = endpoint.path;
    while (!bare.empty() && bare.front() == '/') bare.remove_prefix(1);
    while (!bare.empty() && bare.back() == '/') bare.remove_suffix(1);
    std::string shape = traffic::EndpointTemplate(endpoint.path);
    if (shape == "/" + std::string(bare)) filter.path_template = std::move(shape);
  }
  return filter;
}

std::string Digest(EVP_MD_CTX* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(md, out, &size) != 1) return {};
  return base::HexLower(out, size);
}

}  // namespace

std::string ShownPath(const traffic::Endpoint& endpoint) {
  if (IsTemplated(endpoint) && !endpoint.endpoint_template.empty()) {
    return endpoint.endpoint_template;
  }
  return endpoint.path;
}

std::string EndpointLabel(const traffic::Endpoint& endpoint) {
  return endpoint.method + " " + endpoint.host + ShownPath(endpoint);
}

std::string VariantName(std::string_view base, const std::vector<mocks::Condition>& conditions) {
  if (conditions.empty()) return std::string(base);
  std::string joined;
  for (const auto& condition : conditions) {
    if (!joined.empty()) joined += ", ";
    joined += condition.name + "=";
    if (base::utf8::Count(condition.value) > kMaxShownValue) {
      joined += Cut(condition.value, kMaxShownValue - 1) + "\u2026";
    } else {
      joined += condition.value;
    }
  }
  return Cut(std::string(base) + " \u00b7 " + joined, kMaxNameLength);
}

bool SameEndpoint(std::string_view recorded_path, bool templated,
                  const traffic::Endpoint& endpoint) {
  if (templated) {
    const std::string& wanted =
        endpoint.endpoint_template.empty() ? endpoint.path : endpoint.endpoint_template;
    return traffic::EndpointTemplate(recorded_path) == wanted;
  }
  return SplitQuery(recorded_path).path == endpoint.path;
}

std::pair<traffic::Detail, bool> ServerDetail(const traffic::Detail& exchange) {
  if (!exchange.chaos.Failed()) return {exchange, true};
  auto upstream = exchange.ChaosUpstream();
  if (!upstream) return {exchange, false};
  traffic::Detail out = exchange;
  out.status_code = upstream->status_code;
  out.response_headers = upstream->headers;
  out.response_body = upstream->body;
  out.response_body_ref = upstream->body_ref;
  out.response_truncated = upstream->truncated;
  out.upstream.reset();
  out.chaos = {};
  return {std::move(out), true};
}

traffic::Detail SyntheticDetail(const traffic::Endpoint& endpoint) {
  traffic::Detail out;
  out.method = endpoint.method;
  out.host = endpoint.host;
  out.path = endpoint.path;
  out.scheme = traffic::kSchemeHTTPS;
  return out;
}

l10n::Result<std::vector<traffic::Detail>> EndpointHistory(const base::Context& ctx,
                                                           const RecordedTraffic& core, int limit,
                                                           const traffic::Endpoint& endpoint) {
  const auto& exchanges = core.Exchanges();
  if (!exchanges) return std::vector<traffic::Detail>{};
  const bool templated = IsTemplated(endpoint);
  traffic::Filter filter = HistoryFilter(endpoint, templated);
  std::vector<traffic::ID> answered;
  std::vector<traffic::ID> unanswered;
  const auto wanted = static_cast<std::size_t>(limit);
  for (int page = 0; page < kHistoryPages; ++page) {
    auto rows = exchanges->List(ctx, filter);
    if (!rows) return std::unexpected(rows.error());
    for (const traffic::Summary& row : *rows) {
      if (row.origin != traffic::kOriginProxy || !SameEndpoint(row.path, templated, endpoint)) {
        continue;
      }
      auto failed = row.chaos.Failed();
      if (failed && failed->moment != traffic::kMomentAfter) continue;
      if (failed || row.status_code != 0) {
        if (answered.size() < wanted) answered.push_back(row.id);
      } else if (unanswered.size() < wanted) {
        unanswered.push_back(row.id);
      }
    }
    if (answered.size() >= wanted || rows->size() < static_cast<std::size_t>(kHistoryPage)) break;
    filter.before_sequence = rows->back().sequence;
  }
  const auto& chosen = answered.empty() ? unanswered : answered;
  std::vector<traffic::Detail> out;
  out.reserve(chosen.size());
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    auto detail = exchanges->Get(ctx, *it);
    if (!detail) return std::unexpected(detail.error());
    auto [served, known] = ServerDetail(*detail);
    if (known) out.push_back(std::move(served));
  }
  return out;
}

l10n::Result<traffic::Detail> LatestExchange(const base::Context& ctx, const RecordedTraffic& core,
                                             const traffic::Endpoint& endpoint) {
  auto history = EndpointHistory(ctx, core, 1, endpoint);
  if (!history) return std::unexpected(history.error());
  if (history->empty()) return SyntheticDetail(endpoint);
  return std::move(history->back());
}

std::string MatchBody(const RecordedTraffic& core, const traffic::Detail& exchange) {
  const std::string encoding(base::TrimSpace(exchange.request_headers.Get("Content-Encoding")));
  if (!encoding.empty() && !base::utf8::EqualFold(encoding, "identity")) return {};
  if (exchange.request_truncated) return {};
  if (exchange.request_body_ref.empty()) return exchange.request_body;
  if (exchange.request_size > kMaxMatchBody) return {};
  auto file = core.Bodies().Open(exchange.request_body_ref);
  if (!file) return {};
  auto bytes = file->Read(static_cast<std::size_t>(kMaxMatchBody) + 1);
  (void)file->Close();
  if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxMatchBody)) return {};
  return std::move(*bytes);
}

std::string ResponseFingerprint(const RecordedTraffic& core, const traffic::Detail& exchange) {
  const std::string status = std::to_string(exchange.status_code) + ":";
  auto fallback = [&] { return status + exchange.response_body_ref; };
  auto source = BodyOf("response", exchange);
  if (!source) return fallback();
  auto stream = core.OpenBody(*source);
  if (!stream) return fallback();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
    (void)(*stream)->Finish();
    return fallback();
  }
  char buffer[64 * 1024];
  bool failed = false;
  while (true) {
    auto read = (*stream)->Read(buffer);
    if (read.size > 0) EVP_DigestUpdate(md.get(), buffer, read.size);
    if (read.error) failed = true;
    if (read.end || read.error) break;
  }
  failed = !(*stream)->Finish() || failed;
  std::string digest = failed ? std::string() : Digest(md.get());
  if (digest.empty()) return fallback();
  return status + digest;
}

mocks::VariantSample SampleOf(const RecordedTraffic& core, const traffic::Detail& exchange) {
  const SplitTarget target = SplitQuery(exchange.path);
  mocks::VariantSample sample;
  sample.fields =
      mocks::RequestFields(mocks::ParseForm(target.query), exchange.request_headers.ContentType(),
                           MatchBody(core, exchange));
  sample.response = ResponseFingerprint(core, exchange);
  return sample;
}

EndpointTraffic SplitTraffic(const RecordedTraffic& core, std::vector<traffic::Detail> exchanges,
                             const traffic::Endpoint& endpoint) {
  EndpointTraffic out{.endpoint = endpoint, .exchanges = std::move(exchanges), .split = {}};
  if (out.exchanges.empty()) out.exchanges.push_back(SyntheticDetail(endpoint));
  std::vector<mocks::VariantSample> samples;
  if (out.exchanges.size() == 1) {
    samples.emplace_back();
  } else {
    samples.reserve(out.exchanges.size());
    for (const auto& exchange : out.exchanges) samples.push_back(SampleOf(core, exchange));
  }
  out.split = mocks::SplitVariants(samples);
  return out;
}

l10n::Result<EndpointTraffic> AnalyseEndpoint(const base::Context& ctx, const RecordedTraffic& core,
                                              const traffic::Endpoint& endpoint) {
  auto history = EndpointHistory(ctx, core, kVariantHistory, endpoint);
  if (!history) return std::unexpected(history.error());
  return SplitTraffic(core, std::move(*history), endpoint);
}

std::optional<EndpointVariants> EndpointTraffic::Summary() const {
  if (split.variants.size() < 2) return std::nullopt;
  return EndpointVariants{.method = endpoint.method,
                          .host = endpoint.host,
                          .path = ShownPath(endpoint),
                          .count = static_cast<int>(split.variants.size()),
                          .fields = split.fields};
}

std::vector<std::string> EndpointTraffic::Warnings() const {
  if (!split.unresolved) return {};
  return {l10n::T(IsTemplated(endpoint) ? "core.mock-variants.warning.unresolved-template"
                                        : "core.mock-variants.warning.unresolved")};
}

}  // namespace dravo::app
