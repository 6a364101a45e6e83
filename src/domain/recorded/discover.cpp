#include "domain/recorded/discover.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/capture.h"
#include "domain/identifier/identifier.h"
#include "domain/recorded/compose.h"
#include "domain/recorded/json_scan.h"
#include "domain/recorded/naming.h"
#include "domain/recorded/problems.h"
#include "domain/recorded/slots.h"
#include "domain/recorded/url.h"
#include "domain/recorded/values.h"

namespace dravo::recorded {
namespace {

bool Success(int status) { return status >= 200 && status <= 299; }

std::string Lower(std::string_view text) { return base::utf8::ToLower(text); }

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

ServiceReason ByMediaType(std::string_view content_type) {
  auto type = Lower(base::TrimSpace(content_type));
  type = type.substr(0, type.find(';'));
  if (type.starts_with("image/")) return std::string(kServiceImage);
  if (type.starts_with("font/") || Contains(type, "font") || Contains(type, "woff")) {
    return std::string(kServiceFont);
  }
  if (type == "text/css") return std::string(kServiceStyle);
  if (Contains(type, "javascript") || Contains(type, "ecmascript")) {
    return std::string(kServiceScript);
  }
  if (type.starts_with("video/") || type.starts_with("audio/")) return std::string(kServiceMedia);
  return "";
}

std::string EndpointOf(const apiclient::Request& request) {
  std::string key = base::utf8::ToUpper(request.method) + " /";
  auto segments = PathSegments(SplitURLOf(request.url).path);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) key += '/';
    key += identifier::Is(segments[i]) ? "{id}" : segments[i];
  }
  return key;
}

std::string Template(const Use& use, const std::string& variable, const std::string& url) {
  auto reference = "{{" + variable + "}}";
  if (use.place == kPlaceBody) return use.slot.quoted ? "\"" + reference + "\"" : reference;
  if (use.place == kPlacePath) {
    auto segments = PathSegments(SplitURLOf(url).path);
    if (use.slot.index < segments.size()) segments[use.slot.index] = reference;
    std::string path;
    for (const auto& segment : segments) path += "/" + segment;
    return path;
  }
  if (use.place == kPlaceHeader) return use.slot.prefix + reference;
  return reference;
}

// The nearest earlier non-empty word segment of the path.
std::string PreviousSegment(const std::string& url, std::size_t index) {
  auto segments = PathSegments(SplitURLOf(url).path);
  for (std::size_t k = std::min(index, segments.size()); k-- > 0;) {
    if (!segments[k].empty() && WordSegment(segments[k])) return segments[k];
  }
  return "";
}

class Search {
 public:
  Search(Plan& plan) : plan_(plan) {}

  // False when the steps hold more response values than the search takes.
  bool Build() {
    slots_.resize(plan_.steps.size());
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
      const auto& exchange = plan_.exchanges[plan_.steps[i]];
      auto endpoint = EndpointOf(exchange.request);
      auto limit =
          static_cast<std::size_t>(kMaxValues) + 1 - std::min<std::size_t>(values_, kMaxValues + 1);
      for (auto& value : ResponseValues(exchange, i, limit)) {
        endpoints_[value.value].insert(endpoint);
        sources_[value.value].push_back(std::move(value.occurrence));
        ++values_;
      }
      if (values_ > static_cast<std::size_t>(kMaxValues)) return false;
      slots_[i] = RequestSlots(exchange.request);
      for (const auto& slot : slots_[i]) first_use_.try_emplace(slot.value, i);
    }
    for (const auto& step : plan_.steps) {
      hosts_.insert(HostOf(plan_.exchanges[step].request.url));
    }
    for (const auto& variable : plan_.variables) {
      environment_.try_emplace(variable.value, variable.key);
    }
    return true;
  }

  std::size_t Values() const { return values_; }

  void Run() {
    std::unordered_map<std::string, std::size_t> links;
    std::unordered_set<std::string> rejected;
    for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
      const auto& exchange = plan_.exchanges[plan_.steps[i]];
      for (const auto& slot : slots_[i]) {
        if (Trivial(slot.value)) continue;
        auto origin = Origin(slot.value, i);
        if (origin.empty()) continue;
        Use use;
        use.id = exchange.key + "|" + slot.place + "|" + slot.key;
        use.step = static_cast<int>(i) + 1;
        use.place = slot.place;
        use.name = slot.label;
        use.was = slot.value;
        use.row = plan_.steps[i];
        use.slot = slot;
        if (slot.place == kPlacePath)
          use.before = PreviousSegment(exchange.request.url, slot.index);

        std::string variable;
        auto reason = Reject(slot, origin, variable);
        if (!reason.empty()) {
          if (!rejected.insert(use.id).second) continue;
          Rejected r;
          r.step = use.step;
          r.place = slot.place;
          r.name = slot.label;
          if (!slot.secret) r.value = slot.value;
          r.reason = reason;
          r.source = static_cast<int>(origin.front()->step) + 1;
          if (reason == kRejectAmbiguous) {
            for (std::size_t k = 0; k < origin.size() && k < 3; ++k)
              r.paths.push_back(origin[k]->path);
          }
          r.variable = variable;
          plan_.rejected.push_back(std::move(r));
          continue;
        }
        const auto& occurrence = *origin.front();
        const auto& source = plan_.exchanges[plan_.steps[occurrence.step]];
        auto key = source.key + "|" + occurrence.from + ":" + occurrence.path;
        auto [it, fresh] = links.try_emplace(key, plan_.links.size());
        if (fresh) {
          Link link;
          link.id = key;
          link.step = static_cast<int>(occurrence.step) + 1;
          link.from = occurrence.from;
          link.path = occurrence.path;
          link.value = slot.value;
          link.source = occurrence.step;
          link.order = occurrence.order;
          link.key = occurrence.key;
          link.parent = occurrence.parent;
          plan_.links.push_back(std::move(link));
        }
        plan_.links[it->second].uses.push_back(std::move(use));
      }
    }
    for (auto& link : plan_.links) {
      link.secret = link.from == apiclient::kCaptureCookie || SecretWord(link.key) ||
                    TokenKey(link.key) ||
                    std::ranges::any_of(link.uses, [](const Use& u) { return u.slot.secret; });
    }
    std::stable_sort(plan_.links.begin(), plan_.links.end(), [](const Link& a, const Link& b) {
      return std::tie(a.source, a.order) < std::tie(b.source, b.order);
    });
  }

 private:
  // The occurrences of the latest step before the value's first use that holds it, one per
  // source and path; at most four, which is all that the reasons look at.
  std::vector<const Occurrence*> Origin(const std::string& value, std::size_t step) const {
    std::vector<const Occurrence*> out;
    auto it = sources_.find(value);
    if (it == sources_.end()) return out;
    auto first = std::min(first_use_.at(value), step);
    const auto& occurrences = it->second;  // in step order
    auto end = std::lower_bound(occurrences.begin(), occurrences.end(), first,
                                [](const Occurrence& o, std::size_t s) { return o.step < s; });
    if (end == occurrences.begin()) return out;
    auto s = std::prev(end)->step;
    auto begin = std::lower_bound(occurrences.begin(), end, s,
                                  [](const Occurrence& o, std::size_t t) { return o.step < t; });
    for (auto o = begin; o != end && out.size() < 4; ++o) {
      bool seen = std::ranges::any_of(
          out, [&](const Occurrence* p) { return p->from == o->from && p->path == o->path; });
      if (!seen) out.push_back(&*o);
    }
    return out;
  }

  RejectReason Reject(const Slot& slot, const std::vector<const Occurrence*>& origin,
                      std::string& variable) const {
    const auto& value = slot.value;
    if (Short(value)) return std::string(kRejectShort);
    if (CommonWord(value)) return std::string(kRejectCommon);
    if (endpoints_.at(value).size() >= 3) return std::string(kRejectCommon);
    if (DateLike(value) && slot.place != kPlacePath) return std::string(kRejectDate);
    auto lower = Lower(value);
    if (lower == "http" || lower == "https" || hosts_.contains(lower)) {
      return std::string(kRejectHost);
    }
    if (auto it = environment_.find(value); it != environment_.end()) {
      variable = it->second;
      return std::string(kRejectEnvironment);
    }
    if (origin.size() > 1) return std::string(kRejectAmbiguous);
    if (slot.place == kPlacePath && WordSegment(value) && !IdentifierKey(origin.front()->key)) {
      return std::string(kRejectCommon);
    }
    return "";
  }

  Plan& plan_;
  std::unordered_map<std::string, std::vector<Occurrence>> sources_;
  std::unordered_map<std::string, std::unordered_set<std::string>> endpoints_;
  std::vector<std::vector<Slot>> slots_;
  std::unordered_map<std::string, std::size_t> first_use_;
  std::unordered_set<std::string> hosts_;
  std::unordered_map<std::string, std::string> environment_;  // value to the first key
  std::size_t values_ = 0;
};

std::vector<std::string> AddressOrigins(const Plan& plan) {
  std::vector<std::string> origins;
  for (auto step : plan.steps) {
    auto origin = SplitURLOf(plan.exchanges[step].request.url).origin;
    if (!origin.empty() && std::ranges::find(origins, origin) == origins.end()) {
      origins.push_back(origin);
    }
  }
  return origins;
}

void AddressesOf(Plan& plan) {
  for (auto& origin : AddressOrigins(plan)) {
    Address address{origin, ""};
    for (const auto& variable : plan.variables) {
      auto value = base::TrimSpace(variable.value);
      while (value.ends_with('/')) value.remove_suffix(1);
      if (value == origin) {
        address.variable = variable.key;
        break;
      }
    }
    plan.addresses.push_back(std::move(address));
  }
}

struct TokenFields {
  bool qualifies = false;
  std::string token;
  std::string refresh;
  std::string expires;
};

TokenFields TokenFieldsOf(const Exchange& exchange) {
  TokenFields out;
  if (!Success(exchange.status)) return out;
  for (const auto& leaf : ScanJSON(exchange.body).leaves) {
    if (leaf.kind != Scalar::kString && leaf.kind != Scalar::kNumber) continue;
    if (leaf.value.empty()) continue;
    auto key = InnermostKey(leaf.path);
    auto path = fieldpath::String(leaf.path);
    if (TokenKey(key)) {
      if (out.token.empty()) out.token = path;
    } else if (RefreshKey(key)) {
      if (out.refresh.empty()) out.refresh = path;
    } else if (ExpiryKey(key)) {
      if (out.expires.empty()) out.expires = path;
    }
  }
  out.qualifies = !out.token.empty() && !out.refresh.empty();
  return out;
}

bool HasLeaf(const Exchange& exchange, const std::string& path) {
  return std::ranges::any_of(ScanJSON(exchange.body).leaves,
                             [&](const Leaf& l) { return fieldpath::String(l.path) == path; });
}

const Link* BodyLinkAt(const Plan& plan, std::size_t source, const std::string& path) {
  for (const auto& link : plan.links) {
    if (link.source == source && link.from == apiclient::kCaptureBody && link.path == path) {
      return &link;
    }
  }
  return nullptr;
}

void SuggestAuth(Plan& plan) {
  for (std::size_t k = 0; k < plan.steps.size(); ++k) {
    const auto& exchange = plan.exchanges[plan.steps[k]];
    if (!base::utf8::EqualFold(exchange.request.method, "POST")) continue;
    auto fields = TokenFieldsOf(exchange);
    if (!fields.qualifies) continue;
    const Link* refresh = BodyLinkAt(plan, k, fields.refresh);
    if (!refresh || refresh->uses.empty()) continue;
    auto r = static_cast<std::size_t>(refresh->uses.front().step - 1);
    if (r <= k || r >= plan.steps.size()) continue;
    const auto& refreshing = plan.exchanges[plan.steps[r]];
    auto confirm = TokenFieldsOf(refreshing);
    if (confirm.qualifies ? confirm.token != fields.token : !HasLeaf(refreshing, fields.token)) {
      continue;
    }
    AuthSuggestion suggestion;
    suggestion.sign_in = static_cast<int>(k) + 1;
    suggestion.refresh = static_cast<int>(r) + 1;
    suggestion.token_path = fields.token;
    suggestion.token_variable = "token";
    suggestion.refresh_path = fields.refresh;
    suggestion.refresh_variable = refresh->variable;
    suggestion.expires_path = fields.expires;
    suggestion.refresh_link = refresh->id;
    if (const Link* token = BodyLinkAt(plan, k, fields.token)) {
      suggestion.token_variable = token->variable;
      suggestion.token_link = token->id;
    }
    bool consistent = suggestion.token_variable != suggestion.refresh_variable;
    for (const auto& link : plan.links) {
      if (link.source != r) continue;
      if (link.path == fields.token && link.variable != suggestion.token_variable)
        consistent = false;
      if (link.path == fields.refresh && link.variable != suggestion.refresh_variable) {
        consistent = false;
      }
    }
    if (!consistent) continue;
    plan.auth = std::move(suggestion);
    return;
  }
}

void ApplyNames(Plan& plan) {
  auto steps = ComposeSteps(Choices{}, plan);
  for (auto& link : plan.links) {
    link.variable = steps.variables[link.id];
    if (link.secret) link.value.clear();
    for (auto& use : link.uses) {
      use.template_text = Template(use, link.variable, plan.exchanges[use.row].request.url);
      if (link.secret) use.was.clear();
    }
  }
  plan.secrets = std::move(steps.secrets);
  plan.name = ChainName(steps.names);
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    auto& row = plan.rows[plan.steps[i]];
    const auto& composed = steps.composed[i];
    row.url = FullURL(composed.request);
    row.name = composed.request.name;
    row.reuse = composed.reuse;
  }
}

}  // namespace

ServiceReason Classify(const Exchange& exchange, const std::vector<std::string>& api_hosts) {
  auto method = base::utf8::ToUpper(exchange.request.method);
  if (method == "HEAD") return std::string(kServiceHead);
  if (method == "OPTIONS") return std::string(kServicePreflight);
  if (auto reason = ByMediaType(exchange.content_type); !reason.empty()) return reason;
  if (!api_hosts.empty() &&
      std::ranges::find(api_hosts, HostOf(exchange.request.url)) == api_hosts.end()) {
    return std::string(kServiceAnalytics);
  }
  return "";
}

std::vector<ResponseValue> ResponseValues(const Exchange& exchange, std::size_t step,
                                          std::size_t limit) {
  std::vector<ResponseValue> out;
  if (!Success(exchange.status)) return out;
  auto add = [&](std::string value, apiclient::CaptureSource from, std::string path,
                 std::string key, std::string parent) {
    if (out.size() >= limit) return;
    Occurrence occurrence{step,           out.size(),       std::move(from), std::move(path),
                          std::move(key), std::move(parent)};
    out.push_back({std::move(value), std::move(occurrence)});
  };
  for (auto& leaf : ScanJSON(exchange.body).leaves) {
    if (leaf.kind != Scalar::kString && leaf.kind != Scalar::kNumber) continue;
    add(std::move(leaf.value), std::string(apiclient::kCaptureBody), fieldpath::String(leaf.path),
        InnermostKey(leaf.path), ParentKey(leaf.path));
  }
  for (const auto& [name, values] : exchange.headers) {
    if (base::utf8::EqualFold(name, "Set-Cookie")) {
      for (const auto& line : values) {
        auto first = std::string_view(line).substr(0, line.find(';'));
        auto cookie = std::string(base::TrimSpace(first.substr(0, first.find('='))));
        if (cookie.empty()) continue;
        if (auto value = apiclient::SetCookieValue(line, cookie)) {
          add(std::move(*value), std::string(apiclient::kCaptureCookie), cookie, cookie, "");
        }
      }
      continue;
    }
    if (values.empty() || apiclient::TechnicalHeader(name) || IgnoredResponseHeader(Lower(name))) {
      continue;
    }
    add(std::string(base::TrimSpace(values.front())), std::string(apiclient::kCaptureHeader), name,
        name, "");
  }
  return out;
}

Plan Discover(const std::vector<Exchange>& exchanges, const std::map<std::string, bool>& include,
              const std::vector<apiclient::Variable>& variables,
              const std::vector<Existing>& existing) {
  Plan plan;
  for (const auto& variable : variables) {
    auto key = base::TrimSpace(variable.key);
    plan.variable_keys.emplace_back(key);
    if (variable.enabled && !key.empty()) plan.variables.push_back(variable);
  }
  std::vector<std::string> api_hosts;
  for (const auto& exchange : exchanges) {
    if (Contains(Lower(exchange.content_type), "json") ||
        exchange.request.body.mode == apiclient::kBodyJSON) {
      auto host = HostOf(exchange.request.url);
      if (std::ranges::find(api_hosts, host) == api_hosts.end()) api_hosts.push_back(host);
    }
  }
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const auto& exchange = exchanges[i];
    Row row;
    row.key = exchange.key;
    row.method = exchange.request.method;
    row.url = FullURL(exchange.request);
    row.status = exchange.status;
    row.service = Classify(exchange, api_hosts);
    auto chosen = include.find(exchange.key);
    row.included = chosen != include.end() ? chosen->second : row.service.empty();
    row.name = StepName(exchange.request.method, exchange.request.url);
    if (row.included) {
      plan.steps.push_back(i);
      row.step = static_cast<int>(plan.steps.size());
    }
    plan.rows.push_back(std::move(row));
  }
  if (plan.steps.empty()) {
    plan.problem = NoSteps();
    return plan;
  }
  if (plan.steps.size() > static_cast<std::size_t>(kMaxSteps)) {
    plan.problem = TooManySteps();
    plan.steps.clear();  // the plan holds its rows and the problem only
    return plan;
  }
  plan.exchanges = exchanges;
  plan.existing = existing;
  AddressesOf(plan);
  Search search(plan);
  bool fits = search.Build();
  plan.values = static_cast<int>(search.Values());
  if (!fits) {
    plan.problem = TooManyValues();
    return plan;
  }
  search.Run();
  ApplyNames(plan);
  SuggestAuth(plan);
  return plan;
}

}  // namespace dravo::recorded
