#include "domain/apiclient/curl.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/query.h"
#include "domain/apiclient/shell_words.h"
#include "l10n/lang.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::apiclient {

namespace {

using Names = std::set<std::string, std::less<>>;

// Options that take a value and shape the request.
const Names& ValueOptions() {
  // clang-format off
  static const Names names = {
      "-X", "--request", "-H", "--header", "-A", "--user-agent", "-e", "--referer",
      "-b", "--cookie", "-d", "--data", "--data-ascii", "--data-binary", "--data-raw",
      "--data-urlencode", "--json", "-F", "--form", "--form-string", "-u", "--user",
      "--oauth2-bearer", "-m", "--max-time", "--url",
  };
  // clang-format on
  return names;
}

// Options without a value passed over quietly.
const Names& QuietFlags() {
  // clang-format off
  static const Names names = {
      "-s", "--silent", "-S", "--show-error", "-v", "--verbose", "-q", "-f", "--fail",
      "-g", "--globoff", "-i", "--include", "-L", "--location", "-N", "--no-buffer",
      "-#", "--progress-bar", "--compressed", "--http1.1", "--http2",
      "--http2-prior-knowledge",
  };
  // clang-format on
  return names;
}

// Options whose value is passed over quietly with them.
const Names& QuietValueOptions() {
  // clang-format off
  static const Names names = {
      "-o", "--output", "-x", "--proxy", "--connect-timeout", "--retry", "--retry-delay",
      "--retry-max-time", "-w", "--write-out", "-c", "--cookie-jar", "--cacert", "--capath",
      "-E", "--cert", "--key", "-T", "--upload-file", "--resolve", "-r", "--range",
      "--limit-rate", "-y", "--speed-time", "-Y", "--speed-limit", "--interface",
      "--max-redirs", "--proxy-user", "-U", "--dns-servers", "--connect-to", "--trace",
      "--trace-ascii", "-D", "--dump-header", "--cert-type", "--key-type", "--ciphers",
      "--tls-max", "-K", "--config",
  };
  // clang-format on
  return names;
}

bool TakesValue(std::string_view name) {
  return ValueOptions().contains(name) || QuietValueOptions().contains(name);
}

Auth NoAuth() {
  Auth auth;
  auth.type = kAuthNone;
  return auth;
}

struct Draft {
  std::string method;
  std::string address;
  std::vector<KeyValue> headers;
  std::vector<std::string> data;
  std::vector<KeyValue> form;
  bool data_in_query = false;
  Auth auth = NoAuth();
  bool insecure = false;
  std::int64_t timeout_ms = 0;
  std::vector<std::string> warnings;
  bool has_data = false;
  bool has_form = false;

  void Warn(std::string_view key, std::string_view arg, std::string_view value) {
    warnings.push_back(l10n::T(key, {{std::string(arg), value}}));
  }
};

KeyValue Pair(std::string key, std::string value) {
  return KeyValue{std::move(key), std::move(value), true, {}};
}

void SetAddress(Draft& draft, std::string_view address) {
  if (draft.address.empty()) {
    draft.address = address;
  } else {
    draft.Warn("domain.apiclient.curl.warning.extra-url", "url", address);
  }
}

void AddHeader(Draft& draft, std::string_view text) {
  std::size_t colon = text.find(':');
  std::string_view name = base::TrimSpace(text.substr(0, colon));
  if (name.empty()) return;
  if (colon != std::string_view::npos) {
    draft.headers.push_back(
        Pair(std::string(name), std::string(base::TrimSpace(text.substr(colon + 1)))));
  } else if (name.ends_with(';') && name.size() > 1) {
    draft.headers.push_back(Pair(std::string(name.substr(0, name.size() - 1)), ""));
  }
}

void SetDefaultHeader(Draft& draft, std::string_view name, std::string_view value) {
  for (const KeyValue& header : draft.headers) {
    if (base::utf8::EqualFold(header.key, name)) return;
  }
  draft.headers.push_back(Pair(std::string(name), std::string(value)));
}

void AddData(Draft& draft, std::string_view value) {
  draft.has_data = true;
  if (value.starts_with('@')) {
    draft.Warn("domain.apiclient.curl.warning.body-file", "file", value.substr(1));
  } else {
    draft.data.emplace_back(value);
  }
}

// curl's forms: "content", "=content" (the "=" is not sent), "name=content", "@file" and
// "name@file"; whichever of "=" and "@" comes first decides. Files are never read.
void AddURLEncoded(Draft& draft, std::string_view value) {
  draft.has_data = true;
  std::size_t mark = value.find_first_of("=@");
  if (mark == std::string_view::npos) {
    draft.data.push_back(EscapeFormComponent(value));
  } else if (value[mark] == '@') {
    draft.Warn("domain.apiclient.curl.warning.body-file", "file", value.substr(mark + 1));
  } else if (mark == 0) {
    draft.data.push_back(EscapeFormComponent(value.substr(1)));
  } else {
    draft.data.push_back(std::string(value.substr(0, mark + 1)) +
                         EscapeFormComponent(value.substr(mark + 1)));
  }
}

void AddForm(Draft& draft, std::string_view value, bool literal) {
  std::size_t eq = value.find('=');
  std::string_view name = value.substr(0, eq);
  std::string_view content =
      eq == std::string_view::npos ? std::string_view() : value.substr(eq + 1);
  if (!literal && (content.starts_with('@') || content.starts_with('<'))) {
    draft.Warn("domain.apiclient.curl.warning.form-file", "field", name);
    return;
  }
  draft.form.push_back(Pair(std::string(name), std::string(content)));
  draft.has_form = true;
}

void SetTimeout(Draft& draft, std::string_view value) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
      !(seconds > 0)) {
    return;
  }
  double millis = seconds * 1000;
  // Anything beyond the integer range is as good as no limit at all.
  draft.timeout_ms = millis >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                      : static_cast<std::int64_t>(millis);
}

void Apply(Draft& draft, std::string_view name, std::string_view value) {
  if (name == "-X" || name == "--request") {
    draft.method = base::utf8::ToUpper(base::TrimSpace(value));
  } else if (name == "-H" || name == "--header") {
    AddHeader(draft, value);
  } else if (name == "-A" || name == "--user-agent") {
    draft.headers.push_back(Pair("User-Agent", std::string(value)));
  } else if (name == "-e" || name == "--referer") {
    draft.headers.push_back(Pair("Referer", std::string(value)));
  } else if (name == "-b" || name == "--cookie") {
    // Without "=" curl reads the value as a cookie file, which an import never opens.
    if (value.find('=') == std::string_view::npos) {
      draft.Warn("domain.apiclient.curl.warning.option-skipped", "option", name);
    } else {
      AddHeader(draft, "Cookie: " + std::string(value));
    }
  } else if (name == "-d" || name == "--data" || name == "--data-ascii" ||
             name == "--data-binary") {
    AddData(draft, value);
  } else if (name == "--data-raw") {
    draft.has_data = true;
    draft.data.emplace_back(value);
  } else if (name == "--data-urlencode") {
    AddURLEncoded(draft, value);
  } else if (name == "--json") {
    AddData(draft, value);  // curl reads "@file" here too
    SetDefaultHeader(draft, "Content-Type", "application/json");
    SetDefaultHeader(draft, "Accept", "application/json");
  } else if (name == "-F" || name == "--form") {
    AddForm(draft, value, false);
  } else if (name == "--form-string") {
    AddForm(draft, value, true);
  } else if (name == "-u" || name == "--user") {
    std::size_t colon = value.find(':');
    draft.auth = Auth();
    draft.auth.type = kAuthBasic;
    draft.auth.username = value.substr(0, colon);
    if (colon != std::string_view::npos) draft.auth.password = value.substr(colon + 1);
  } else if (name == "--oauth2-bearer") {
    draft.auth = Auth();
    draft.auth.type = kAuthBearer;
    draft.auth.token = value;
  } else if (name == "-m" || name == "--max-time") {
    SetTimeout(draft, value);
  } else if (name == "--url") {
    SetAddress(draft, value);
  } else if (name == "-G" || name == "--get") {
    draft.data_in_query = true;
  } else if (name == "-I" || name == "--head") {
    draft.method = "HEAD";
  } else if (name == "-k" || name == "--insecure") {
    draft.insecure = true;
  } else if (QuietFlags().contains(name)) {
  } else if (name == "-T" || name == "--upload-file") {
    draft.Warn("domain.apiclient.curl.warning.upload-file", "file", value);
  } else if (!QuietValueOptions().contains(name)) {
    draft.Warn("domain.apiclient.curl.warning.option-skipped", "option", name);
  }
}

// A group of short options such as -sSL or -sd, read as curl reads it: letter by letter, until
// one takes a value; that one takes the rest of the word, or the next word when nothing is left.
struct ShortGroup {
  std::vector<std::string> flags;  // the letters before it, each an option of its own
  std::string valued;              // the option that takes a value; empty when none does
  std::string_view rest;           // what follows its letter in the word
};

ShortGroup SplitShortGroup(std::string_view word) {
  ShortGroup group;
  std::size_t i = 1;
  while (i < word.size()) {
    std::size_t size = 1;
    base::utf8::Decode(word, i, size);
    std::string flag = "-" + std::string(word.substr(i, size));
    i += size;
    if (TakesValue(flag)) {
      group.valued = std::move(flag);
      group.rest = word.substr(i);
      break;
    }
    group.flags.push_back(std::move(flag));
  }
  return group;
}

l10n::Result<void> Consume(Draft& draft, const std::vector<std::string>& words) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (!word.starts_with('-') || word == "-") {
      SetAddress(draft, word);
      continue;
    }
    std::string_view name = word;
    std::optional<std::string_view> value;
    std::string grouped;
    bool long_option = word.starts_with("--");
    if (long_option) {
      if (std::size_t eq = word.find('='); eq != std::string_view::npos) {
        name = word.substr(0, eq);
        value = word.substr(eq + 1);
      }
    } else if (word.size() > 2) {
      ShortGroup group = SplitShortGroup(word);
      for (const std::string& flag : group.flags) Apply(draft, flag, {});
      if (group.valued.empty()) continue;
      grouped = std::move(group.valued);
      name = grouped;
      if (!group.rest.empty()) value = group.rest;
    }
    if (!value && TakesValue(name)) {
      if (i + 1 >= words.size()) {
        return std::unexpected(l10n::Error::Annotated(kCurlMissingArgs, std::string(name)));
      }
      value = words[++i];
    }
    Apply(draft, name, value.value_or(std::string_view()));
  }
  return {};
}

std::string ContentType(const std::vector<KeyValue>& headers) {
  for (const KeyValue& header : headers) {
    if (base::utf8::EqualFold(header.key, "Content-Type")) return base::utf8::ToLower(header.value);
  }
  return {};
}

bool LooksLikeForm(std::string_view data) {
  if (data.empty() || data.find_first_of(" \n{}[]<>\"") != std::string_view::npos) return false;
  while (true) {
    std::size_t amp = data.find('&');
    if (data.substr(0, amp).find('=') == std::string_view::npos) return false;
    if (amp == std::string_view::npos) return true;
    data.remove_prefix(amp + 1);
  }
}

bool ValidJSON(std::string_view text) { return base::json::Document::Parse(text).has_value(); }

Body BodyFor(std::string data, std::string_view content_type) {
  Body body;
  bool json = content_type.find("json") != std::string_view::npos;
  bool xml = !json && content_type.find("xml") != std::string_view::npos;
  bool form = !json && !xml &&
              (content_type.find("x-www-form-urlencoded") != std::string_view::npos ||
               (content_type.empty() && LooksLikeForm(data)));
  if (form) {
    body.mode = kBodyForm;
    body.form = QueryPairs(data);
    return body;
  }
  if (json) {
    body.mode = kBodyJSON;
  } else if (xml) {
    body.mode = kBodyXML;
  } else if (content_type.empty() && ValidJSON(data)) {
    body.mode = kBodyJSON;
  } else {
    body.mode = kBodyText;
  }
  body.text = std::move(data);
  return body;
}

std::string RequestName(const std::string& method, std::string_view url) {
  std::string path(url);
  if (auto parsed = boost::urls::parse_uri_reference(url);
      parsed && parsed->has_authority() && !parsed->encoded_host().empty()) {
    path = parsed->path();
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string name = method + (last.empty() ? " /" : " " + last);
  return std::string(base::utf8::Prefix(name, kMaxNameLength));
}

Request ToRequest(Draft draft) {
  Request request = NewRequest(RequestID(), "");
  request.headers = std::move(draft.headers);
  request.auth = std::move(draft.auth);
  request.settings.insecure_tls = draft.insecure;
  if (draft.timeout_ms > 0) request.settings.timeout_ms = draft.timeout_ms;

  std::string_view address = draft.address;
  std::size_t question = address.find('?');
  request.url = address.substr(0, question);
  if (question != std::string_view::npos) request.query = QueryPairs(address.substr(question + 1));

  std::string joined;
  for (std::size_t i = 0; i < draft.data.size(); ++i) {
    if (i > 0) joined += '&';
    joined += draft.data[i];
  }
  if (draft.data_in_query && draft.has_data) {
    for (KeyValue& pair : QueryPairs(joined)) request.query.push_back(std::move(pair));
    draft.has_data = false;
    draft.has_form = false;
  } else if (draft.has_form) {
    request.body.mode = kBodyMultipart;
    request.body.form = std::move(draft.form);
  } else if (draft.has_data) {
    request.body = BodyFor(std::move(joined), ContentType(request.headers));
  }

  request.method = !draft.method.empty()                ? draft.method
                   : (draft.has_data || draft.has_form) ? "POST"
                                                        : "GET";
  request.name = RequestName(request.method, request.url);
  return request;
}

}  // namespace

l10n::Result<ParsedCurl> ParseCurl(std::string_view command) {
  auto words = ShellWords(command);
  if (!words) return std::unexpected(words.error());
  if (!words->empty() && words->front() == "$") words->erase(words->begin());
  if (words->empty() || words->front() != "curl") return std::unexpected(kNotCurl);
  Draft draft;
  if (auto consumed = Consume(draft, *words); !consumed) return std::unexpected(consumed.error());
  if (draft.address.empty()) return std::unexpected(kCurlWithoutURL);
  std::vector<std::string> warnings = std::move(draft.warnings);
  return ParsedCurl{ToRequest(std::move(draft)), std::move(warnings)};
}

}  // namespace dravo::apiclient
