#include "app/contracts/body_models.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/contract/errors.h"
#include "domain/mocks/match.h"
#include "domain/traffic/body.h"
#include "domain/traffic/path_template.h"
#include "platform/network/address.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::app {
namespace {

bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  });
}

// Drops the first character set from both ends.
std::string_view TrimChars(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

bool HasPort(std::string_view host) {
  auto split = network::SplitHostPort(host);
  return split.has_value();
}

}  // namespace

BodyModel ModelOfBody(std::string_view body) {
  BodyModel model;
  if (Blank(body)) {
    model.problem = BodyProblem{std::string(kBodyEmpty), {}};
    return model;
  }
  auto shape = contract::Parse(body);
  if (!shape) {
    model.problem = BodyProblem{std::string(kBodyInvalid), contract::Locate(body).first};
    return model;
  }
  model.shape = std::move(*shape);
  model.fields = contract::Model(contract::Contract{}, model.shape, {});
  return model;
}

std::string ExactTemplate(std::string_view path_template) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path_template.find('/', start);
    std::string_view segment = path_template.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    out += segment == "*" ? "{id}" : std::string(segment);
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string BareHost(std::string_view host) {
  std::string lower = base::utf8::ToLower(base::TrimSpace(host));
  std::string_view bare = lower;
  std::string kept;
  if (auto split = network::SplitHostPort(bare)) {
    kept = split->host;
    bare = kept;
  }
  bare = TrimChars(bare, "[]");
  if (bare.ends_with('.')) bare.remove_suffix(1);
  return std::string(bare);
}

bool SameHost(std::string_view key_host, std::string_view wanted) {
  std::string_view trimmed = base::TrimSpace(wanted);
  if (!HasPort(trimmed)) return BareHost(key_host) == BareHost(trimmed);
  return base::utf8::EqualFold(base::TrimSpace(key_host), trimmed);
}

std::optional<contract::Key> PickContract(const std::vector<contract::KeySeen>& keys,
                                          const ModelRef& ref) {
  const std::string path_template = traffic::EndpointTemplate(base::TrimSpace(ref.path));
  const std::string exact = ExactTemplate(path_template);
  const std::string_view method = base::TrimSpace(ref.method);
  mocks::Match pattern;
  pattern.path = path_template;
  std::vector<const contract::KeySeen*> candidates;
  bool exact_found = false;
  for (const contract::KeySeen& seen : keys) {
    const contract::Key& key = seen.key;
    if (!method.empty() && !base::utf8::EqualFold(method, key.method)) continue;
    if (!ref.host.empty() && !SameHost(key.host, ref.host)) continue;
    bool is_exact = key.path_template == exact;
    if (!is_exact && !pattern.Covers("", "", key.path_template)) continue;
    if (is_exact && !exact_found) {
      exact_found = true;
      candidates.clear();
    }
    if (exact_found && !is_exact) continue;
    candidates.push_back(&seen);
  }
  if (candidates.empty()) return std::nullopt;
  const contract::KeySeen* best = candidates.front();
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const contract::Key& k = candidates[i]->key;
    const contract::Key& first = candidates.front()->key;
    if (k.method != first.method || k.path_template != first.path_template) return std::nullopt;
    if (candidates[i]->last_seen_at > best->last_seen_at) best = candidates[i];
  }
  return best->key;
}

bool JsonBody(std::string_view content_type, std::string_view head) {
  traffic::MediaType media = traffic::DetectMediaType(content_type, head);
  if (media.kind == traffic::kKindJSON) return true;
  if (media.kind != traffic::kKindText) return false;
  return contract::StartsContainer(head);
}

l10n::Result<std::optional<contract::Key>> BodyModels::KeyFor(const base::Context& ctx,
                                                              const ModelRef& ref) const {
  if (base::TrimSpace(ref.path).empty() || ref.status == 0 || deps_.contracts == nullptr) {
    return std::optional<contract::Key>();
  }
  auto keys = deps_.contracts->Keys(ctx, std::string(base::TrimSpace(ref.method)), ref.status);
  if (!keys) return std::unexpected(keys.error());
  return PickContract(*keys, ref);
}

l10n::Result<BodyModel> BodyModels::Check(const base::Context& ctx, BodyModel model,
                                          const ModelRef& ref) const {
  if (model.problem) return model;
  auto key = KeyFor(ctx, ref);
  if (!key) return std::unexpected(key.error());
  if (!*key) return model;
  auto found = deps_.contracts->ContractOf(ctx, **key);
  if (!found) {
    if (found.error() == contract::kContractNotFound) return model;
    return std::unexpected(found.error());
  }
  model.drifts.clear();
  if (found->Formed()) {
    for (const contract::Change& c : found->Deviations(model.shape)) {
      contract::Drift d;
      d.path = c.path;
      d.kind = c.kind;
      d.was = c.was;
      d.now = c.now;
      d.was_example = c.was_example;
      d.now_example = c.now_example;
      model.drifts.push_back(std::move(d));
    }
  }
  model.fields = contract::Model(*found, model.shape, model.drifts);
  model.contract = std::move(*found);
  return model;
}

l10n::Result<std::optional<BodyModel>> BodyModels::OfStream(const base::Context& ctx,
                                                            capture::Reader& body, bool truncated,
                                                            const ModelRef& ref) const {
  contract::ReadFunc read = ReaderOf(ctx, body);
  std::string bytes;
  std::string chunk(64 * 1024, '\0');
  while (bytes.size() < kBodyModelRead) {
    std::size_t want = std::min(chunk.size(), kBodyModelRead - bytes.size());
    auto n = read(std::span<char>(chunk.data(), want));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    bytes.append(chunk.data(), *n);
  }
  return OfBytes(ctx, bytes, truncated, ref);
}

l10n::Result<std::optional<BodyModel>> BodyModels::OfBytes(const base::Context& ctx,
                                                           std::string_view bytes, bool truncated,
                                                           const ModelRef& ref) const {
  BodyModel model = ModelOfBody(bytes);
  if (model.problem) {
    if (truncated || model.problem->code == kBodyEmpty) return std::optional<BodyModel>();
    return std::optional<BodyModel>(std::move(model));
  }
  if (truncated) model.shape.partial.body = true;
  auto checked = Check(ctx, std::move(model), ref);
  if (!checked) return std::unexpected(checked.error());
  return std::optional<BodyModel>(std::move(*checked));
}

l10n::Result<std::optional<BodyModel>> BodyModels::OfRule(const base::Context& ctx,
                                                          const mocks::Rule& rule) const {
  const std::string& path = rule.response.body_file;
  if (path.empty()) return std::optional<BodyModel>();
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return std::optional<BodyModel>();
  auto opened = vault::OpenBody(path);
  if (!opened) return std::unexpected(opened.error());
  if (opened->size == 0) return std::optional<BodyModel>();
  auto head = opened->file.Read(kBodySniff, kBodySniff);
  if (!head) return std::unexpected(head.error());
  std::string content_type = rule.response.ContentType();
  if (base::TrimSpace(content_type).empty()) {
    content_type = vault::BodyContentType(std::filesystem::path(path).filename().string());
  }
  if (!JsonBody(content_type, *head)) return std::optional<BodyModel>();
  std::string bytes = std::move(*head);
  if (bytes.size() == kBodySniff) {
    auto rest = opened->file.Read(kBodyModelRead - bytes.size(),
                                  static_cast<std::size_t>(opened->size) - bytes.size());
    if (!rest) return std::unexpected(rest.error());
    bytes += *rest;
  }
  (void)opened->file.Close();
  ModelRef ref{rule.match.host, rule.match.method, rule.match.path, rule.response.status};
  return OfBytes(ctx, bytes, false, ref);
}

l10n::Result<std::optional<BodyModel>> BodyModels::OfExchange(const base::Context& ctx,
                                                              const std::string& exchange,
                                                              std::string_view side) const {
  if (deps_.exchanges == nullptr) return std::optional<BodyModel>();
  auto detail = deps_.exchanges->Get(ctx, traffic::ID(exchange));
  if (!detail) return std::unexpected(detail.error());
  if (side != "request" && side != "response")
    return std::unexpected(BodyOf(side, *detail).error());
  bool request = side == "request";
  ModelRef ref;
  if (!request) ref = {detail->host, detail->method, detail->path, detail->status_code};
  traffic::Kind kind = request ? detail->request_kind : detail->response_kind;
  std::int64_t size = request ? detail->request_size : detail->response_size;
  if (kind != traffic::kKindJSON || size == 0) return std::optional<BodyModel>();
  auto source = BodyOf(side, *detail);
  if (!source) return std::unexpected(source.error());
  auto body = OpenDecoded(deps_.open, *source);
  if (!body) return std::unexpected(body.error());
  auto model = OfStream(ctx, **body, source->truncated, ref);
  (void)(*body)->Finish();
  return model;
}

}  // namespace dravo::app
