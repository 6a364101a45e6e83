#include "domain/uptime/assertion.h"

#include <array>
#include <charconv>
#include <optional>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/capture.h"
#include "domain/fieldpath/number_text.h"
#include "domain/fieldpath/path.h"
#include "domain/fieldpath/value.h"
#include "domain/uptime/decimal.h"
#include "domain/uptime/errors.h"

namespace dravo::uptime {
namespace {

namespace json = base::json;
using l10n::Phrase;

constexpr std::array<std::string_view, 3> kBodyOps = {kOpContains, kOpNotContains, kOpEquals};
constexpr std::array<std::string_view, 4> kHeaderOps = {kOpExists, kOpNotExists, kOpEquals,
                                                        kOpContains};
constexpr std::array<std::string_view, 7> kJSONOps = {
    kOpExists, kOpNotExists, kOpEquals, kOpNotEquals, kOpContains, kOpGreater, kOpLess};

constexpr std::string_view kNothing = "—";

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& ops, std::string_view op) {
  for (std::string_view known : ops) {
    if (known == op) return true;
  }
  return false;
}

std::optional<int> ReadCode(std::string_view text) {
  text = base::TrimSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Checked Pass() { return {true, {}}; }
Checked Fail(Phrase phrase) { return {false, std::move(phrase)}; }
Checked Fail(const l10n::Error& error) { return {false, l10n::PhraseOf(error)}; }

// "Content-Type" from "content-type": each hyphen-separated word capitalised.
std::string CanonicalHeader(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

struct HeaderValues {
  bool present = false;
  std::string joined;  // the values joined by ", "
};

HeaderValues LookUpHeader(const Observation& observation, std::string_view target) {
  HeaderValues found;
  auto it = observation.headers.find(CanonicalHeader(target));
  if (it == observation.headers.end()) return found;
  for (const std::string& value : it->second) {
    if (found.present) found.joined += ", ";
    found.joined += value;
    found.present = true;
  }
  return found;
}

// The text of the value at the target: strings unquoted, numbers as the body wrote them.
struct JSONLookup {
  enum class Outcome { kNotJSON, kBadPath, kMissing, kFound } outcome = Outcome::kNotJSON;
  std::string actual;
};

JSONLookup LookUpJSON(const Observation& observation, std::string_view target) {
  JSONLookup lookup;
  auto doc = apiclient::DecodeJSON(observation.body);
  if (!doc) return lookup;
  auto path = fieldpath::Parse(target);
  if (!path) {
    lookup.outcome = JSONLookup::Outcome::kBadPath;
    return lookup;
  }
  auto found = fieldpath::Find(*path, doc->Root());
  if (!found) {
    lookup.outcome = JSONLookup::Outcome::kMissing;
    return lookup;
  }
  lookup.outcome = JSONLookup::Outcome::kFound;
  if (fieldpath::KindOf(found->node) == fieldpath::Kind::kNumber) {
    auto text = fieldpath::NumberText(observation.body, *path);
    auto read = text ? ReadDecimal(*text) : std::nullopt;
    if (read && *read == found->node.AsDouble()) {
      lookup.actual = std::move(*text);
      return lookup;
    }
  }
  lookup.actual = fieldpath::Render(found->node);
  return lookup;
}

std::string WriteRanges(const std::vector<StatusRange>& ranges) {
  std::string out;
  for (const auto& [low, high] : ranges) {
    if (!out.empty()) out += ", ";
    out += std::to_string(low);
    if (high != low) out += "–" + std::to_string(high);
  }
  return out;
}

Checked CheckStatus(const Assertion& a, const Observation& o) {
  auto ranges = ParseStatusRanges(a.value);
  if (!ranges) return Fail(ranges.error());
  for (const auto& [low, high] : *ranges) {
    if (o.status_code >= low && o.status_code <= high) return Pass();
  }
  return Fail(Phrase::New("domain.uptime.fail.status",
                          {{"code", o.status_code}, {"expected", WriteRanges(*ranges)}}));
}

Checked CheckBody(const Assertion& a, const Observation& o) {
  const std::string& body = o.body;
  if (a.op == kOpContains) {
    if (body.find(a.value) != std::string::npos) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.body-missing", {{"value", a.value}}));
  }
  if (a.op == kOpNotContains) {
    if (body.find(a.value) == std::string::npos) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.body-present", {{"value", a.value}}));
  }
  if (a.op == kOpEquals) {
    if (base::TrimSpace(body) == base::TrimSpace(a.value)) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.body-differs"));
  }
  return Fail(kUnknownOperator);
}

Checked CheckHeader(const Assertion& a, const Observation& o) {
  HeaderValues header = LookUpHeader(o, a.target);
  if (a.op == kOpEquals) {
    if (header.present && header.joined == a.value) return Pass();
    return Fail(
        Phrase::New("domain.uptime.fail.header-equals",
                    {{"header", a.target}, {"actual", header.joined}, {"expected", a.value}}));
  }
  if (a.op == kOpExists) {
    if (header.present) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.header-missing", {{"header", a.target}}));
  }
  if (a.op == kOpContains) {
    if (header.joined.find(a.value) != std::string::npos) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.header-contains",
                            {{"header", a.target}, {"expected", a.value}}));
  }
  if (a.op == kOpNotExists) {
    if (!header.present) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.header-present", {{"header", a.target}}));
  }
  return Fail(kUnknownOperator);
}

Checked CheckJSON(const Assertion& a, const Observation& o) {
  JSONLookup lookup = LookUpJSON(o, a.target);
  using Outcome = JSONLookup::Outcome;
  if (lookup.outcome == Outcome::kNotJSON) return Fail(Phrase::New("domain.uptime.fail.not-json"));
  if (lookup.outcome == Outcome::kBadPath) return Fail(kInvalidPath);
  bool found = lookup.outcome == Outcome::kFound;
  Phrase missing = Phrase::New("domain.uptime.fail.json-missing", {{"path", a.target}});
  if (a.op == kOpExists) return found ? Pass() : Fail(missing);
  if (a.op == kOpNotExists) {
    if (!found) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.json-present", {{"path", a.target}}));
  }
  if (!found) return Fail(missing);
  const std::string& actual = lookup.actual;
  l10n::Args compared = {{"path", a.target}, {"actual", actual}, {"expected", a.value}};
  if (a.op == kOpEquals) {
    if (actual == a.value) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.json-equals", compared));
  }
  if (a.op == kOpNotEquals) {
    if (actual != a.value) return Pass();
    return Fail(Phrase::Literal(a.target + " = " + actual));
  }
  if (a.op == kOpContains) {
    if (actual.find(a.value) != std::string::npos) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.json-contains", compared));
  }
  if (a.op == kOpGreater || a.op == kOpLess) {
    auto got = ReadDecimal(actual);
    auto expected = ReadDecimal(base::TrimSpace(a.value));
    if (!got || !expected) {
      return Fail(Phrase::New("domain.uptime.fail.json-not-number",
                              {{"path", a.target}, {"actual", actual}}));
    }
    if (a.op == kOpGreater) {
      if (*got > *expected) return Pass();
      return Fail(Phrase::New("domain.uptime.fail.json-greater", compared));
    }
    if (*got < *expected) return Pass();
    return Fail(Phrase::New("domain.uptime.fail.json-less", compared));
  }
  return Fail(kUnknownOperator);
}

// One line of at most 80 code points: white space runs become one blank.
std::string Shorten(std::string_view text) {
  std::string line;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, i, size);
    if (base::utf8::IsSpace(rune)) {
      blank = true;
    } else {
      if (blank && !line.empty()) line += ' ';
      blank = false;
      line.append(text.substr(i, size));
    }
    i += size;
  }
  if (line.empty()) return std::string(kNothing);
  if (base::utf8::Count(line) <= 80) return line;
  return std::string(base::utf8::Prefix(line, 79)) + "…";
}

}  // namespace

l10n::Result<std::vector<StatusRange>> ParseStatusRanges(std::string_view value) {
  std::vector<StatusRange> ranges;
  while (true) {
    std::size_t comma = value.find(',');
    std::string_view item = base::TrimSpace(value.substr(0, comma));
    if (!item.empty()) {
      std::size_t hyphen = item.find('-');
      auto low = ReadCode(item.substr(0, hyphen));
      auto high = hyphen == std::string_view::npos ? low : ReadCode(item.substr(hyphen + 1));
      if (!low || !high || *low < 100 || *high > 599 || *low > *high) {
        return std::unexpected(kStatusRange);
      }
      ranges.emplace_back(*low, *high);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (ranges.empty()) return std::unexpected(kStatusRange);
  return ranges;
}

Assertion Normalize(Assertion assertion) {
  assertion.target = std::string(base::TrimSpace(assertion.target));
  if (assertion.kind == kKindStatus) {
    assertion.value = std::string(base::TrimSpace(assertion.value));
    assertion.target.clear();
    assertion.op.clear();
  }
  return assertion;
}

l10n::Result<void> Validate(const Assertion& a) {
  if (a.kind == kKindBody) {
    if (!OneOf(kBodyOps, a.op)) return std::unexpected(kUnknownOperator);
    return {};
  }
  if (a.kind == kKindJSON) {
    if (a.target.empty()) return std::unexpected(kEmptyTarget);
    if (!fieldpath::Parse(a.target)) return std::unexpected(kInvalidPath);
    if (!OneOf(kJSONOps, a.op)) return std::unexpected(kUnknownOperator);
    return {};
  }
  if (a.kind == kKindHeader) {
    if (a.target.empty()) return std::unexpected(kEmptyTarget);
    if (!OneOf(kHeaderOps, a.op)) return std::unexpected(kUnknownOperator);
    return {};
  }
  if (a.kind == kKindStatus) {
    auto ranges = ParseStatusRanges(a.value);
    if (!ranges) return std::unexpected(ranges.error());
    return {};
  }
  return std::unexpected(kUnknownAssertion);
}

Checked Check(const Assertion& assertion, const Observation& observation) {
  if (assertion.kind == kKindStatus) return CheckStatus(assertion, observation);
  if (assertion.kind == kKindBody) return CheckBody(assertion, observation);
  if (assertion.kind == kKindHeader) return CheckHeader(assertion, observation);
  if (assertion.kind == kKindJSON) return CheckJSON(assertion, observation);
  return Fail(kUnknownAssertion);
}

std::string Actual(const Assertion& assertion, const Observation& observation) {
  if (assertion.kind == kKindStatus) return "HTTP " + std::to_string(observation.status_code);
  if (assertion.kind == kKindBody) return Shorten(observation.body);
  if (assertion.kind == kKindHeader) {
    HeaderValues header = LookUpHeader(observation, assertion.target);
    return assertion.target + " = " + Shorten(header.joined);
  }
  if (assertion.kind == kKindJSON) {
    JSONLookup lookup = LookUpJSON(observation, assertion.target);
    if (lookup.outcome != JSONLookup::Outcome::kFound) return std::string(kNothing);
    return assertion.target + " = " + Shorten(lookup.actual);
  }
  return {};
}

}  // namespace dravo::uptime
