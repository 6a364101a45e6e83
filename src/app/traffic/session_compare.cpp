// Comparing two recorded responses, and finding the earlier call of the same endpoint.

#include "app/traffic/recorded_traffic.h"
#include "app/traffic/session_traffic.h"
#include "domain/contract/shape.h"
#include "domain/traffic/path_template.h"
#include "platform/storage/sqlite/database_error.h"

namespace dravo::app {

namespace {

bool UnexpectedEnd(const l10n::Error& error) { return error.Message() == "unexpected EOF"; }

}  // namespace

l10n::Result<diff::Side> SessionTraffic::CompareSide(const base::Context& ctx,
                                                     const traffic::Detail& exchange) const {
  diff::Side side{
      .status = exchange.status_code,
      .headers = exchange.response_headers,
      .body = {},
      .binary = exchange.response_kind == traffic::kKindImage ||
                exchange.response_kind == traffic::kKindBinary,
      .partial = false,
      .truncated = exchange.response_truncated,
  };
  auto source = BodyOf("response", exchange);
  if (!source) return std::unexpected(source.error());
  if (source->ref.empty()) {
    side.body = source->inline_bytes;
  } else {
    auto stream = recorded_.OpenBody(*source);
    if (!stream) return std::unexpected(stream.error());
    ContextReader reader(ctx, **stream);
    const std::size_t want = static_cast<std::size_t>(kMaxComparedBody) + 1;
    std::optional<l10n::Error> failed;
    while (side.body.size() < want) {
      const std::size_t old = side.body.size();
      side.body.resize(std::min(want, old + 64 * 1024));
      auto r = reader.Read(std::span<char>(side.body.data() + old, side.body.size() - old));
      side.body.resize(old + r.size);
      if (r.error) {
        if (!UnexpectedEnd(*r.error)) failed = r.error;
        break;
      }
      if (r.end) break;
    }
    (void)(*stream)->Finish();
    if (auto ended = sqlite::ContextError(ctx)) return std::unexpected(*ended);
    if (failed)
      return std::unexpected(l10n::Error::Wrap(*failed, "core.exchange-bodies.error.read"));
  }
  if (side.body.size() > static_cast<std::size_t>(kMaxComparedBody)) {
    side.body.resize(static_cast<std::size_t>(kMaxComparedBody));
    side.partial = true;
  }
  return side;
}

l10n::Result<ExchangeComparison> SessionTraffic::CompareExchanges(const base::Context& ctx,
                                                                  const traffic::ID& a,
                                                                  const traffic::ID& b,
                                                                  bool values) const {
  const auto& store = recorded_.Exchanges();
  auto first = store->Get(ctx, a);
  if (!first) return std::unexpected(first.error());
  auto second = store->Get(ctx, b);
  if (!second) return std::unexpected(second.error());
  auto side_a = CompareSide(ctx, *first);
  if (!side_a) return std::unexpected(side_a.error());
  auto side_b = CompareSide(ctx, *second);
  if (!side_b) return std::unexpected(side_b.error());
  auto compared = diff::Exchanges(ctx, *side_a, *side_b);
  if (!compared) return std::unexpected(compared.error());
  ExchangeComparison out{.a = std::move(*first),
                         .b = std::move(*second),
                         .result = std::move(*compared),
                         .structure = std::nullopt};
  if (out.result.text.mode == diff::Mode::kJson) {
    auto before = contract::Parse(side_a->body);
    auto after = contract::Parse(side_b->body);
    if (before && after) {
      out.structure = contract::CompareResponses(*before, values, *after);
      out.result.text.MarkShapes(out.structure->ShapeMarks());
    }
  }
  return out;
}

l10n::Result<std::optional<traffic::Summary>> SessionTraffic::PreviousExchange(
    const base::Context& ctx, const traffic::ID& id) const {
  const auto& store = recorded_.Exchanges();
  auto exchange = store->Get(ctx, id);
  if (!exchange) return std::unexpected(exchange.error());
  if (exchange->status_code == 0) return std::nullopt;
  traffic::Filter filter;
  filter.origin = exchange->origin;
  filter.host = exchange->host;
  filter.methods = {exchange->method};
  filter.path_template = traffic::EndpointTemplate(exchange->path);
  filter.path_exact = true;
  filter.status_code = exchange->status_code;
  filter.before_sequence = exchange->sequence;
  filter.server_only = true;
  filter.limit = 1;
  auto listed = store->List(ctx, filter);
  if (!listed) return std::unexpected(listed.error());
  if (listed->empty()) return std::nullopt;
  return listed->front();
}

}  // namespace dravo::app
