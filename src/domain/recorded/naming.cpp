#include "domain/recorded/naming.h"

#include <algorithm>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/capture.h"
#include "domain/apiclient/request.h"
#include "domain/apiclient/suggestions.h"
#include "domain/recorded/url.h"
#include "domain/recorded/values.h"

namespace dravo::recorded {
namespace {

// Members that only wrap the payload and say nothing about what an identifier identifies.
bool WrapperKey(std::string_view lower) {
  static constexpr std::string_view kKeys[] = {
      "",        "data",     "items", "item",    "result",  "results", "list",
      "payload", "response", "body",  "content", "records", "entries"};
  return std::ranges::find(kKeys, lower) != std::end(kKeys);
}

std::string NameForm(std::string_view text) { return SafeName(apiclient::VariableName(text)); }

std::string AfterLastDot(std::string_view text) {
  auto dot = text.rfind('.');
  return std::string(dot == std::string_view::npos ? text : text.substr(dot + 1));
}

std::string Cut(std::string_view text) {
  return std::string(base::TrimSpace(base::utf8::Prefix(text, apiclient::kMaxNameLength)));
}

bool HasDigit(std::string_view text) {
  for (std::size_t pos = 0, size = 0; pos < text.size(); pos += size) {
    if (base::utf8::IsDigit(base::utf8::Decode(text, pos, size))) return true;
  }
  return false;
}

bool Clash(Lifetime a, Lifetime b) { return a.from < b.to && b.from < a.to; }

}  // namespace

std::string SafeName(std::string_view name) {
  if (!name.empty() && apiclient::ValidVariableName(name)) return std::string(name);
  return "value";
}

std::string Singular(std::string_view word) {
  auto lower = base::utf8::ToLower(word);
  std::string out(word);
  if (lower.ends_with("ies") && base::utf8::Count(word) > 3) {
    out.resize(out.size() - 3);
    return out + "y";
  }
  if (lower.ends_with("sses") || lower.ends_with("xes") || lower.ends_with("ches") ||
      lower.ends_with("shes")) {
    out.resize(out.size() - 2);
    return out;
  }
  if (lower.ends_with("ss") || lower.ends_with("us")) return out;
  if (lower.ends_with("s") && base::utf8::Count(word) > 1) out.pop_back();
  return out;
}

std::string IdentifierName(std::string_view key, std::string_view parent,
                           const std::vector<Use>& uses) {
  for (const auto& use : uses) {
    if (use.place == kPlacePath && !use.before.empty()) {
      return SafeName(apiclient::VariableName(Singular(use.before))) + "Id";
    }
  }
  for (const auto& use : uses) {
    if (use.place != kPlaceQuery && use.place != kPlaceForm && use.place != kPlaceBody) continue;
    auto last = AfterLastDot(use.name);
    if (last.empty() || last.find('[') != std::string::npos) continue;
    if (base::utf8::EqualFold(last, key)) continue;
    return NameForm(last);
  }
  if (WrapperKey(base::utf8::ToLower(parent))) return NameForm(key);
  return SafeName(apiclient::VariableName(Singular(parent))) + "Id";
}

std::string VariableFor(const Link& link, const std::vector<Use>& uses) {
  if (link.from == apiclient::kCaptureCookie) return NameForm(link.path);
  if (link.from == apiclient::kCaptureHeader) {
    if (base::utf8::ToLower(link.path).find("token") != std::string::npos) return "token";
    return NameForm(link.path);
  }
  auto m = base::utf8::ToLower(link.key);
  std::erase_if(m, [](char c) { return c == '_' || c == '-'; });
  if (m == "id" || m == "uuid") return IdentifierName(link.key, link.parent, uses);
  if (TokenKey(link.key)) return "token";
  if (RefreshKey(link.key)) return "refreshToken";
  return NameForm(link.key);
}

std::string SecretBase(const Slot& slot) {
  if (slot.place == kPlaceHeader) {
    auto scheme = base::TrimSpace(slot.prefix);
    if (base::utf8::EqualFold(scheme, "bearer")) return "token";
    if (base::utf8::EqualFold(scheme, "basic")) return "basicAuth";
  }
  if (slot.place != kPlaceBody) return NameForm(slot.label);
  auto last = AfterLastDot(slot.label);
  return NameForm(std::string_view(last).substr(0, last.find('[')));
}

std::string StepName(std::string_view method, std::string_view url) {
  std::vector<std::string> segments;
  for (auto& segment : PathSegments(SplitURLOf(url).path)) {
    if (segment.empty()) continue;
    auto decoded = UnescapeSegment(segment);
    segments.push_back(decoded ? std::move(*decoded) : std::move(segment));
  }
  auto verb = base::utf8::ToUpper(method);
  if (segments.empty()) return Cut(verb + " /");
  std::string tail = segments.back();
  if (segments.size() >= 2 && (tail.starts_with("{{") || HasDigit(tail))) {
    tail = segments[segments.size() - 2] + "/" + tail;
  }
  return Cut(verb + " " + tail);
}

std::string ChainName(const std::vector<std::string>& step_names) {
  if (step_names.empty()) return "";
  if (step_names.size() == 1) return step_names.front();
  return Cut(step_names.front() + " → " + step_names.back());
}

std::string Names::Claim(std::string_view base, Lifetime lifetime) {
  std::string candidate(base);
  for (int n = 2;; ++n) {
    auto it = names_.find(candidate);
    if (it == names_.end() ||
        std::ranges::none_of(it->second, [&](Lifetime l) { return Clash(l, lifetime); })) {
      break;
    }
    candidate = std::string(base) + std::to_string(n);
  }
  names_[candidate].push_back(lifetime);
  return candidate;
}

void Names::Register(const std::string& name, Lifetime lifetime) {
  names_[name].push_back(lifetime);
}

}  // namespace dravo::recorded
