#include "app/mocks/mock_scenarios.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "app/mocks/mock_workspace.h"
#include "app/mocks/naming.h"
#include "app/mocks/session_mocks.h"
#include "app/traffic/recorded_traffic.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/base_url.h"
#include "domain/mocks/server.h"
#include "domain/mocks/variants.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "domain/traffic/path_template.h"
#include "domain/workspace/capture.h"
#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/mocks.h"

namespace dravo::app {

const l10n::Error kNoNode = l10n::Error::Sentinel("core.mock-server-scenarios.error.no-node");
const l10n::Error kEmptySelection =
    l10n::Error::Sentinel("core.mock-server-scenarios.error.empty-selection");

namespace {

constexpr std::size_t kMaxName = 120;
constexpr std::size_t kChunk = 64 * 1024;

bool Excluded(std::string_view name) {
  static const std::set<std::string, std::less<>> kExcluded = {
      "content-length", "content-encoding", "transfer-encoding",
      "connection",     "keep-alive",       "date"};
  return kExcluded.contains(base::utf8::ToLower(name));
}

// Recorded headers that may carry credentials into a workspace file.
bool Sensitive(std::string_view name) {
  return base::utf8::EqualFold(name, "set-cookie") || base::utf8::EqualFold(name, "authorization");
}

// Gives the held bytes, then whatever the source still has.
vault::ByteReader Replay(std::string held, vault::ByteReader rest) {
  auto state = std::make_shared<std::pair<std::string, std::size_t>>(std::move(held), 0);
  return [state, rest = std::move(rest)](std::size_t max) -> l10n::Result<std::string> {
    auto& [bytes, offset] = *state;
    if (offset < bytes.size()) {
      std::string out = bytes.substr(offset, std::min(max, bytes.size() - offset));
      offset += out.size();
      return out;
    }
    if (!rest) return std::string();
    return rest(max);
  };
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::string ConditionSuffix(const std::vector<mocks::Condition>& conditions) {
  return VariantName("", conditions);
}

}  // namespace

std::string EndpointName(std::string_view path) {
  static const RE2 kQualified(R"(v\d+|\d+|[0-9a-fA-F-]{16,}|\{id\})");
  auto segments = PathSegments(path);
  if (segments.empty()) return "/";
  std::string name = segments.back();
  if (segments.size() >= 2 && RE2::FullMatch(segments.back(), kQualified)) {
    name = segments[segments.size() - 2] + "/" + segments.back();
  }
  return std::string(base::utf8::Prefix(name, kMaxName));
}

std::string MockVariantName(std::string_view method, std::string_view path,
                            const std::vector<mocks::Condition>& conditions) {
  return VariantName(std::string(method) + " " + EndpointName(path), conditions);
}

std::vector<mocks::Header> MockHeaders(const traffic::Header& recorded) {
  std::vector<std::pair<std::string, const std::vector<std::string>*>> names;
  for (const auto& [name, values] : recorded) {
    if (!Excluded(name)) names.emplace_back(name, &values);
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<mocks::Header> out;
  for (const auto& [name, values] : names) {
    for (const auto& value : *values) out.push_back({name, value});
  }
  return out;
}

MockDraft MockFromDetail(const traffic::Detail& exchange) {
  const traffic::Detail served = ServerDetail(exchange).first;
  const std::string path = SplitQuery(served.path).path;
  MockDraft draft;
  mocks::Rule& rule = draft.rule;
  rule.id = traffic::NewID().String();
  rule.name = RequestName(served.method, path);
  rule.enabled = false;
  rule.match.method = served.method;
  rule.match.host = served.host;
  rule.match.path = path;
  rule.response.delay_ms = 0;
  rule.response.headers = MockHeaders(served.response_headers);
  rule.response.status = served.status_code;
  if (served.status_code == 0) {
    rule.response.status = 200;
    draft.warnings.push_back(l10n::T("core.mock-scenarios.warning.no-response"));
  }
  if (served.response_truncated) {
    draft.warnings.push_back(l10n::T("core.mock-scenarios.warning.body-truncated"));
  }
  std::vector<std::string> sensitive;
  for (const auto& header : rule.response.headers) {
    if (Sensitive(header.name) &&
        std::find(sensitive.begin(), sensitive.end(), header.name) == sensitive.end()) {
      sensitive.push_back(header.name);
    }
  }
  if (!sensitive.empty()) {
    draft.warnings.push_back(l10n::T("core.mock-scenarios.warning.sensitive-headers",
                                     {{"headers", JoinNames(sensitive)}}));
  }
  if (auto body = BodyOf("response", served)) draft.body = std::move(*body);
  return draft;
}

bool HasMockFor(const std::vector<mocks::Rule>& rules,
                const std::vector<mocks::Condition>& conditions,
                const traffic::Endpoint& endpoint) {
  const std::string pattern = MockPattern(endpoint);
  const std::string host = workspace::NormalizeHost(endpoint.host);
  return std::any_of(rules.begin(), rules.end(), [&](const mocks::Rule& rule) {
    return base::utf8::EqualFold(rule.match.method, endpoint.method) &&
           workspace::NormalizeHost(rule.match.host) == host && rule.match.path == pattern &&
           mocks::SameConditions(rule.match.conditions, conditions);
  });
}

std::optional<std::string> InformationalWarning(int status) {
  if (status < 100 || status > 199) return std::nullopt;
  return l10n::T("core.mock-scenarios.warning.informational", {{"status", status}});
}

vault::ByteReader ReaderOf(const base::Context& ctx, std::shared_ptr<BodyStream> stream) {
  return [ctx, stream](std::size_t max) -> l10n::Result<std::string> {
    if (ctx.Done()) return std::unexpected(vault::ContextError(ctx));
    std::string out(std::min(max, kChunk), '\0');
    std::size_t filled = 0;
    while (filled < out.size()) {
      auto read = stream->Read(std::span<char>(out.data() + filled, out.size() - filled));
      filled += read.size;
      if (read.error) return std::unexpected(*read.error);
      if (read.end) break;
    }
    out.resize(filled);
    return out;
  };
}

vault::ByteReader RewritingReader(vault::ByteReader body, std::vector<std::string> bases) {
  std::string held;
  while (held.size() <= kMaxRewrittenBody) {
    auto chunk = body(std::min(kChunk, kMaxRewrittenBody + 1 - held.size()));
    if (!chunk) {
      // The bytes read so far, then the failure on the next read.
      return Replay(std::move(held),
                    [error = chunk.error()](std::size_t) -> l10n::Result<std::string> {
                      return std::unexpected(error);
                    });
    }
    if (chunk->empty()) break;
    held += *chunk;
  }
  if (held.size() > kMaxRewrittenBody || !base::utf8::Valid(held)) {
    return Replay(std::move(held), std::move(body));
  }
  return Replay(mocks::RewriteBaseURLs(held, bases), nullptr);
}

template <class T>
l10n::Result<T> SaveWithBody(const base::Context& ctx, const RecordedTraffic& core,
                             const SaveFn<T>& save, const BodySource& body,
                             const std::vector<std::string>& bases) {
  auto opened = core.OpenBody(body);
  if (!opened) return std::unexpected(opened.error());
  std::shared_ptr<BodyStream> stream = std::move(*opened);
  vault::ByteReader reader = ReaderOf(ctx, stream);
  if (!bases.empty()) reader = RewritingReader(std::move(reader), bases);
  auto saved = save(vault::StreamBody(std::move(reader)));
  (void)stream->Finish();
  return saved;
}

template l10n::Result<mocks::Rule> SaveWithBody<mocks::Rule>(const base::Context&,
                                                             const RecordedTraffic&,
                                                             const SaveFn<mocks::Rule>&,
                                                             const BodySource&,
                                                             const std::vector<std::string>&);

l10n::Result<SelectedEndpoints> SelectEndpoints(const base::Context& ctx,
                                                const RecordedTraffic& core,
                                                const std::vector<EndpointRef>& refs) {
  if (refs.empty()) return std::unexpected(kEmptySelection);
  SelectedEndpoints out;
  std::set<std::tuple<std::string, std::string, std::string>> wanted;
  for (const auto& ref : refs) {
    if (base::TrimSpace(ref.host).empty()) return std::unexpected(kNoNode);
    if (std::find(out.hosts.begin(), out.hosts.end(), ref.host) == out.hosts.end()) {
      out.hosts.push_back(ref.host);
    }
    wanted.emplace(ref.host, base::utf8::ToUpper(ref.method), traffic::EndpointTemplate(ref.path));
  }
  const auto& exchanges = core.Exchanges();
  if (!exchanges) return std::unexpected(kEmptySelection);
  for (const auto& host : out.hosts) {
    traffic::Filter filter;
    filter.origin = traffic::kOriginProxy;
    filter.host = host;
    auto endpoints = exchanges->Endpoints(ctx, filter);
    if (!endpoints) return std::unexpected(endpoints.error());
    for (auto& endpoint : *endpoints) {
      const std::string& shape =
          endpoint.endpoint_template.empty() ? endpoint.path : endpoint.endpoint_template;
      if (wanted.contains({endpoint.host, base::utf8::ToUpper(endpoint.method), shape})) {
        out.endpoints.push_back(std::move(endpoint));
      }
    }
  }
  if (out.endpoints.empty()) return std::unexpected(kEmptySelection);
  return out;
}

l10n::Result<ExchangeConditions> ConditionsOfExchange(const base::Context& ctx,
                                                      const RecordedTraffic& core,
                                                      const traffic::Detail& exchange) {
  traffic::Endpoint endpoint;
  endpoint.host = exchange.host;
  endpoint.method = exchange.method;
  endpoint.path = SplitQuery(exchange.path).path;
  auto history = EndpointHistory(ctx, core, kVariantHistory, endpoint);
  if (!history) return std::unexpected(history.error());
  auto [served, known] = ServerDetail(exchange);
  auto at = std::find_if(history->begin(), history->end(),
                         [&](const traffic::Detail& d) { return d.id == exchange.id; });
  std::optional<std::size_t> index;
  if (at != history->end()) {
    index = static_cast<std::size_t>(at - history->begin());
  } else if (known) {
    history->push_back(served);
    index = history->size() - 1;
  }
  EndpointTraffic traffic = SplitTraffic(core, std::move(*history), endpoint);
  ExchangeConditions out{.conditions = {}, .warnings = traffic.Warnings()};
  if (traffic.split.variants.size() < 2) return out;
  std::optional<mocks::Variant> variant;
  if (index) {
    variant = traffic.split.Of(*index);
  } else {
    variant = traffic.split.Matching(SampleOf(core, exchange).fields);
  }
  if (variant) out.conditions = variant->conditions;
  return out;
}

l10n::Result<MockDraft> MockFromExchange(const base::Context& ctx, MockWorkspace& session,
                                         vault::Mocks& store, const traffic::ID& id) {
  const RecordedTraffic& core = session.Recorded();
  if (!core.Exchanges()) return std::unexpected(traffic::kExchangeNotFound);
  auto exchange = core.Exchanges()->Get(ctx, id);
  if (!exchange) return std::unexpected(exchange.error());
  MockDraft draft = MockFromDetail(*exchange);
  auto conditions = ConditionsOfExchange(ctx, core, *exchange);
  if (!conditions) return std::unexpected(conditions.error());
  if (!conditions->conditions.empty()) {
    draft.rule.match.conditions = conditions->conditions;
    draft.rule.name =
        MockVariantName(exchange->method, draft.rule.match.path, conditions->conditions);
  }
  draft.warnings.insert(draft.warnings.end(), conditions->warnings.begin(),
                        conditions->warnings.end());
  auto saved = SaveWithBody<mocks::Rule>(
      ctx, core,
      [&](const vault::BodyChange& change) { return store.Save(ctx, draft.rule, change); },
      draft.body);
  if (!saved) return std::unexpected(saved.error());
  draft.rule = std::move(*saved);
  if (auto reloaded = session.Mocks().ReloadMocks(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return draft;
}

MocksBatchResult MocksFromSelection(const base::Context& ctx, MockWorkspace& session,
                                    vault::Mocks& store, const std::vector<EndpointRef>& refs) {
  MocksBatchResult out{.batch = {}, .outcome = {}};
  const RecordedTraffic& core = session.Recorded();
  auto selected = SelectEndpoints(ctx, core, refs);
  if (!selected) {
    out.outcome = std::unexpected(selected.error());
    return out;
  }
  MocksBatch& batch = out.batch;
  std::vector<mocks::Rule> rules = session.Mocks().MockRules();
  for (const auto& endpoint : selected->endpoints) {
    if (HasMockFor(rules, {}, endpoint)) {
      ++batch.skipped;
      continue;
    }
    auto traffic = AnalyseEndpoint(ctx, core, endpoint);
    if (!traffic) {
      out.outcome = std::unexpected(traffic.error());
      return out;
    }
    const std::string label = EndpointLabel(endpoint);
    if (auto summary = traffic->Summary()) batch.variants.push_back(std::move(*summary));
    for (const auto& warning : traffic->Warnings())
      batch.warnings.push_back(label + ": " + warning);
    for (const auto& variant : traffic->split.variants) {
      const traffic::Detail& sample = traffic->exchanges[variant.sample];
      if (HasMockFor(rules, variant.conditions, endpoint)) {
        ++batch.skipped;
        continue;
      }
      const std::string where = label + ConditionSuffix(variant.conditions) + ": ";
      if (auto informational = InformationalWarning(ServerDetail(sample).first.status_code)) {
        batch.warnings.push_back(where + *informational);
        continue;
      }
      MockDraft draft = MockFromDetail(sample);
      draft.rule.match.path = MockPattern(endpoint);
      draft.rule.match.conditions = variant.conditions;
      if (!variant.conditions.empty() || IsTemplated(endpoint)) {
        draft.rule.name = MockVariantName(endpoint.method, ShownPath(endpoint), variant.conditions);
      }
      auto saved = SaveWithBody<mocks::Rule>(
          ctx, core,
          [&](const vault::BodyChange& change) { return store.Save(ctx, draft.rule, change); },
          draft.body);
      if (!saved) {
        out.outcome = std::unexpected(saved.error());
        return out;
      }
      rules.push_back(*saved);
      batch.created.push_back(std::move(*saved));
      for (const auto& warning : draft.warnings) batch.warnings.push_back(where + warning);
    }
  }
  out.outcome = session.Mocks().ReloadMocks(ctx);
  return out;
}

MocksHandled SetMocksEnabled(const base::Context& ctx, MockWorkspace& session, vault::Mocks& store,
                             const std::vector<mocks::ID>& ids, bool enabled) {
  MocksHandled out{.rules = {}, .outcome = {}};
  for (const auto& id : ids) {
    auto rule = store.Get(ctx, id);
    if (!rule) {
      out.outcome = std::unexpected(rule.error());
      break;
    }
    if (rule->enabled == enabled) {
      out.rules.push_back(std::move(*rule));
      continue;
    }
    rule->enabled = enabled;
    auto saved = store.Save(ctx, *rule, {});
    if (!saved) {
      out.outcome = std::unexpected(saved.error());
      break;
    }
    out.rules.push_back(std::move(*saved));
  }
  auto reloaded = session.Mocks().ReloadMocks(ctx);
  if (out.outcome && !reloaded) out.outcome = std::unexpected(reloaded.error());
  return out;
}

MocksRemoved DeleteMocks(const base::Context& ctx, MockWorkspace& session,
                         const std::vector<mocks::ID>& ids) {
  auto removed = session.Mocks().RemoveMocks(ctx, ids);
  return {.removed = std::move(removed.removed), .outcome = std::move(removed.outcome)};
}

}  // namespace dravo::app
