/*
 * Applies capture rules to a response and reports one result per rule, in the order of the rules.
 * CaptureAll trims each rule, sends it through a fixed series of checks and then reads a header, a
 * cookie or a field of the JSON body. All the rules of one call share a body that is decoded at
 * most once. A rule that yields nothing keeps its entry, with an empty value and a status that
 * tells why.
 */
#include "domain/apiclient/capture.h"

#include <cstdlib>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/fieldpath/number_text.h"
#include "domain/fieldpath/path.h"
#include "domain/fieldpath/value.h"

namespace dravo::apiclient {

namespace json = base::json;

namespace {

bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// The body decoded on first use and then kept for the other rules.
class LazyDocument {
 public:
  // Holds only a view, so the response must outlive this object.
  explicit LazyDocument(std::string_view body) : body_(body) {}
  const json::Document* Get() {
    // The flag records the attempt, not its success, so a body that is not JSON is not parsed
    // again for every rule.
    if (!decoded_) {
      decoded_ = true;
      doc_ = DecodeJSON(body_);
    }
    return doc_ ? &*doc_ : nullptr;
  }

 private:
  std::string_view body_;
  bool decoded_ = false;
  std::optional<json::Document> doc_;
};

struct Outcome {
  std::string value;
  std::string_view status;
};

Outcome CaptureHeader(std::string_view name, const traffic::Header& headers) {
  for (const auto& [header, values] : headers) {
    // The first value of the first matching header counts; a header listed without values is
    // passed over.
    if (!values.empty() && base::utf8::EqualFold(header, name)) return {values.front(), kCaptured};
  }
  return {{}, kCaptureMissing};
}

Outcome CaptureCookie(std::string_view name, const traffic::Header& headers) {
  std::optional<std::string> found;
  for (const auto& [header, values] : headers) {
    if (!base::utf8::EqualFold(header, "Set-Cookie")) continue;
    for (const std::string& line : values) {
      // No early return: a later cookie of the same name replaces an earlier one, so sid=a
      // followed by sid=b gives b.
      if (auto value = SetCookieValue(line, name)) found = std::move(value);
    }
  }
  if (!found) return {{}, kCaptureMissing};
  return {std::move(*found), kCaptured};
}

Outcome CaptureOne(const Capture& rule, const Response& response, LazyDocument& body) {
  // The order of the checks decides the status: a disabled rule with a bad variable name is off,
  // not invalid.
  if (!rule.enabled || rule.path.empty() || rule.variable.empty()) return {{}, kCaptureOff};
  if (!ValidVariableName(rule.variable)) return {{}, kCaptureInvalid};
  if (!Successful(response)) return {{}, kCaptureSkipped};
  if (rule.source == kCaptureHeader) return CaptureHeader(rule.path, response.headers);
  if (rule.source == kCaptureCookie) return CaptureCookie(rule.path, response.headers);
  // Parsed before the body is touched, so a malformed path is invalid even when the body is not
  // JSON.
  auto path = fieldpath::Parse(rule.path);
  if (!path) return {{}, kCaptureInvalid};
  const json::Document* doc = body.Get();
  if (!doc) return {{}, kCaptureMissing};
  auto found = fieldpath::Find(*path, doc->Root());
  if (!found) return {{}, kCaptureMissing};
  if (fieldpath::KindOf(found->node) == fieldpath::Kind::kNumber) {
    // As the body wrote it: 1.50 stays 1.50, and long identifiers keep every digit.
    auto text = fieldpath::NumberText(response.body, *path);
    // The written text is used only when it reads as the same number as the node found; otherwise
    // the node is rendered.
    if (text && std::strtod(text->c_str(), nullptr) == found->node.AsDouble()) {
      return {std::move(*text), kCaptured};
    }
  }
  return {fieldpath::Render(found->node), kCaptured};
}

}  // namespace

Capture Normalize(Capture capture) {
  capture.path = std::string(base::TrimSpace(capture.path));
  capture.variable = std::string(base::TrimSpace(capture.variable));
  // Any other source, an empty one included, means the body.
  if (capture.source != kCaptureHeader && capture.source != kCaptureCookie) {
    capture.source = kCaptureBody;
  }
  return capture;
}

// A dollar sign is allowed after the first character only: "a$1" passes and "$a" does not.
bool ValidVariableName(std::string_view name) {
  if (name.empty() || !NameChar(name.front())) return false;
  for (char c : name.substr(1)) {
    if (!NameChar(c) && c != '$') return false;
  }
  return true;
}

bool Successful(const Response& response) {
  return response.status >= 200 && response.status <= 299;
}

std::optional<json::Document> DecodeJSON(std::string_view body) {
  if (base::TrimSpace(body).empty()) return std::nullopt;
  auto doc = json::Document::Parse(body);
  if (doc) return std::move(*doc);
  // The parser refuses anything after the first value; that value alone is what counts.
  const json::Error& error = doc.error();
  if (error.kind != json::Error::Kind::kSyntax || error.offset <= 0) return std::nullopt;
  // The offset counts from one. In {"a":1} x the stray x has offset 9, so the first 8 bytes are
  // parsed again.
  auto end = static_cast<std::size_t>(error.offset - 1);
  if (end >= body.size()) return std::nullopt;
  // An error inside the first value leaves an incomplete piece, which fails here too.
  auto first = json::Document::Parse(body.substr(0, end));
  if (!first) return std::nullopt;
  return std::move(*first);
}

std::vector<Captured> CaptureAll(const std::vector<Capture>& captures, const Response& response) {
  LazyDocument body(response.body);
  std::vector<Captured> results;
  results.reserve(captures.size());
  for (std::size_t i = 0; i < captures.size(); ++i) {
    Capture rule = Normalize(captures[i]);
    Outcome outcome = CaptureOne(rule, response, body);
    results.push_back(Captured{static_cast<int>(i), rule.variable, std::move(outcome.value),
                               rule.secret, rule.environment, std::string(outcome.status)});
  }
  return results;
}

std::optional<CookiePair> SetCookiePair(std::string_view line) {
  std::string_view pair = line.substr(0, line.find(';'));
  // Split at the first equals sign, so t=a=b gives the value a=b.
  std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = base::TrimSpace(pair.substr(0, eq));
  if (name.empty()) return std::nullopt;
  std::string_view value = base::TrimSpace(pair.substr(eq + 1));
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return CookiePair{std::string(name), std::string(value)};
}

std::optional<std::string> SetCookieValue(std::string_view line, std::string_view name) {
  auto pair = SetCookiePair(line);
  // Cookie names are compared exactly, unlike header names.
  if (!pair || pair->name != name) return std::nullopt;
  return std::move(pair->value);
}

}  // namespace dravo::apiclient
