#include "app/client/secret_masking.h"

#include <algorithm>

#include "app/client/body_coding.h"
#include "base/base64.h"
#include "base/strings.h"
#include "domain/apiclient/query.h"
#include "domain/apiclient/secret_forms.h"
#include "domain/apiclient/secrets.h"
#include "platform/capture/decode.h"

namespace dravo::app {
namespace {

using apiclient::kMask;

bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// One path segment: a blank is "%20" and "/" is escaped; the sub-delimiters a path keeps stay.
std::string EscapePathSegment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "$&+,:;=@";
  std::string out;
  for (char c : text) {
    if (Unreserved(c) || kKept.find(c) != std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view what) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + kMask.size())) {
    text.replace(at, what.size(), kMask);
  }
}

// Plain replacement in the given order (longest first), nothing derived.
std::string Replaced(std::string_view text, const std::vector<std::string>& needles) {
  std::string out(text);
  for (const auto& needle : needles) ReplaceAll(out, needle);
  return out;
}

std::string MaskText(std::string_view text, const std::vector<std::string>& secrets) {
  return apiclient::MaskSecrets(text, secrets);
}

// Host names come back lower-cased (the requester and the HTTP client fold them), so a secret
// in a host is searched without regard to ASCII case. Folding keeps every byte's place.
void ReplaceAllFolded(std::string& text, std::string_view what) {
  if (what.empty()) return;
  const std::string needle = base::AsciiLower(what);
  std::string folded = base::AsciiLower(text);
  for (std::size_t at = folded.find(needle); at != std::string::npos;
       at = folded.find(needle, at + kMask.size())) {
    text.replace(at, what.size(), kMask);
    folded.replace(at, what.size(), kMask);
  }
}

// Phrases quote addresses (a host lower-cased, a path or query as sent, cut at a "#").
std::string MaskFolded(std::string_view text, const std::vector<std::string>& secrets) {
  const std::string out = MaskText(text, secrets);
  return apiclient::ReplaceSpans(
      out, apiclient::FindSecrets(out, secrets, {.fold_case = true, .address = true}));
}

// Path and query searched as the one address text they were sent as, so that a secret a "?"
// split between them is found whole and the part a "#" left is found where the address ends.
// A secret across the "?" leaves a mask on either side of it.
void MaskPathAndQuery(std::string& path, std::string& query,
                      const std::vector<std::string>& secrets) {
  const std::size_t split = path.size();
  const std::string joined = query.empty() ? path : path + "?" + query;
  const auto spans = apiclient::FindSecrets(joined, secrets, {.address = true});
  if (spans.empty()) return;
  std::vector<apiclient::SecretSpan> in_path;
  std::vector<apiclient::SecretSpan> in_query;
  for (const auto& span : spans) {
    if (span.begin < split) in_path.push_back({span.begin, std::min(span.end, split)});
    if (span.end > split + 1) {
      const std::size_t begin = std::max(span.begin, split + 1) - (split + 1);
      in_query.push_back({begin, span.end - (split + 1)});
    }
  }
  path = apiclient::ReplaceSpans(path, in_path);
  query = apiclient::ReplaceSpans(query, in_query);
}

}  // namespace

std::vector<std::string> EncodedVariants(const std::vector<std::string>& secrets) {
  std::vector<std::string> out = secrets;
  auto add = [&out](std::string text) {
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  };
  for (const auto& secret : secrets) {
    // Forms and queries written with "+" for a blank, the requester's own query encoding
    // (which keeps !~*'() and writes "%20"), and a path segment.
    add(apiclient::EscapeFormComponent(secret));
    add(apiclient::EscapeQueryComponent(secret));
    add(EscapePathSegment(secret));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return out;
}

std::string MaskHeaderValue(std::string_view value, const std::vector<std::string>& secrets) {
  if (auto blank = value.find(' '); blank != std::string_view::npos) {
    const std::string_view scheme = value.substr(0, blank);
    if (base::AsciiLower(scheme) == "basic") {
      auto decoded = base::Base64Decode(base::TrimSpace(value.substr(blank + 1)));
      if (decoded && MaskText(*decoded, secrets) != *decoded) {
        return std::string(scheme) + " " + std::string(kMask);
      }
    }
  }
  return MaskText(value, secrets);
}

traffic::Header MaskHeader(const traffic::Header& header, const std::vector<std::string>& secrets) {
  traffic::Header out;
  for (const auto& [name, values] : header) {
    auto& masked = out[name];
    masked.reserve(values.size());
    for (const auto& value : values) masked.push_back(MaskHeaderValue(value, secrets));
  }
  return out;
}

traffic::Body MaskBody(const std::vector<std::string>& secrets, const traffic::Body& body,
                       std::string_view coding) {
  traffic::Body out = body;
  if (body.inline_bytes.empty() || secrets.empty()) return out;
  const auto rewritable = RewritableCoding(coding);
  if (rewritable && *rewritable != Coding::kNone) {
    // Kept as sent (the request named its own Accept-Encoding): the secret is only visible
    // decoded. Bytes that do not decode are searched as they are.
    auto decoded = capture::Decode(body.inline_bytes, coding, true,
                                   static_cast<std::int64_t>(body.inline_bytes.size()) * 1024 + 1);
    if (decoded && !decoded->cut) {
      std::string masked = Replaced(decoded->bytes, secrets);
      if (masked == decoded->bytes) return out;
      if (auto encoded = EncodeBytes(*rewritable, masked)) {
        out.inline_bytes = std::move(*encoded);
        return out;
      }
    }
  }
  std::string masked = MaskText(body.inline_bytes, secrets);
  if (masked != body.inline_bytes) out.inline_bytes = std::move(masked);
  return out;
}

l10n::Phrase MaskPhrase(const l10n::Phrase& phrase, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return phrase;
  l10n::Args args;
  for (const auto& [name, arg] : phrase.args()) {
    if (arg.IsText()) {
      args[name] = MaskFolded(std::get<std::string>(arg.value()), secrets);
    } else {
      args[name] = arg;
    }
  }
  return l10n::Phrase::Restore(phrase.key(), args, MaskFolded(phrase.text(), secrets));
}

l10n::Error MaskError(const l10n::Error& error, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return error;
  const std::vector<std::string> variants = EncodedVariants(secrets);
  const std::string message = error.Message();
  const std::string masked = MaskFolded(message, variants);
  if (masked == message) return error;
  if (error.Key().empty()) return l10n::Error::Plain(masked);
  l10n::Args args;
  for (const auto& [name, arg] : error.GetArgs()) {
    args[name] =
        arg.IsText() ? l10n::Arg(MaskFolded(std::get<std::string>(arg.value()), variants)) : arg;
  }
  if (const l10n::Error* cause = error.Cause()) {
    return l10n::Error::Wrap(MaskError(*cause, secrets), error.Key(), args);
  }
  return l10n::Error::New(error.Key(), args);
}

void MaskExchange(traffic::Exchange& exchange, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return;
  const std::vector<std::string> variants = EncodedVariants(secrets);
  auto& request = exchange.request;
  if (request.url) {
    traffic::URL url = *request.url;
    std::string path = url.EscapedPath();
    const std::string escaped = path;
    MaskPathAndQuery(path, url.raw_query, secrets);
    // The escaped form keeps the mask readable; it is what the store writes.
    if (path != escaped) url.SetEscapedPath(path);
    // User information kept with the host: its password goes, the name stays.
    const auto at = url.host.rfind('@');
    const std::size_t host_start = at == std::string::npos ? 0 : at + 1;
    std::string host = url.host.substr(host_start);
    for (const auto& secret : secrets) ReplaceAllFolded(host, secret);
    url.host.replace(host_start, std::string::npos, host);
    if (at != std::string::npos) {
      const auto colon = url.host.find(':');
      if (colon < at) {
        const std::string password = url.host.substr(colon + 1, at - colon - 1);
        const std::string masked = MaskText(password, secrets);
        if (masked != password) url.host.replace(colon + 1, at - colon - 1, masked);
      }
    }
    request.url = std::move(url);
  }
  request.headers = MaskHeader(request.headers, secrets);
  request.body = MaskBody(variants, request.body, request.headers.Get("Content-Encoding"));
  if (exchange.response) {
    traffic::Response response = *exchange.response;
    // An address in Location or Link carries its secrets encoded.
    response.headers = MaskHeader(response.headers, variants);
    response.trailers = MaskHeader(response.trailers, variants);
    response.body = MaskBody(secrets, response.body, response.headers.Get("Content-Encoding"));
    exchange.response = std::move(response);
  }
  if (exchange.failure) {
    traffic::Failure failure = *exchange.failure;
    failure.message = MaskPhrase(failure.message, variants);
    exchange.failure = std::move(failure);
  }
}

std::vector<apiclient::Variable> CapturedSecrets(
    const std::vector<apiclient::Captured>& results,
    const std::vector<apiclient::Variable>& variables) {
  std::vector<std::string> names;
  for (const auto& variable : variables) {
    if (variable.secret) names.emplace_back(base::TrimSpace(variable.key));
  }
  std::vector<apiclient::Variable> out;
  for (const auto& result : results) {
    if (result.status != apiclient::kCaptured) continue;
    const bool named = std::find(names.begin(), names.end(), result.variable) != names.end();
    if (!result.secret && !named) continue;
    out.push_back({.key = result.variable, .value = result.value, .enabled = true, .secret = true});
  }
  return out;
}

}  // namespace dravo::app
