#include "platform/metrika/metrika.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>

#include "base/json.h"
#include "base/strings.h"
#include "platform/libcurl/easy.h"
#include "platform/libcurl/loopback.h"

namespace dravo::metrika {

namespace {

constexpr std::size_t kMaxParams = 1024;
constexpr std::size_t kMaxURL = 2048;
constexpr std::size_t kMaxAnswer = 512;
constexpr std::size_t kMaxReason = 120;
constexpr long kTimeoutMs = 5000;

struct VisitParams {
  std::string app;
  std::string version;
  std::string channel;
  std::string os;
  std::string os_version;
  std::string arch;
  std::string lang;
  // kind -> {location -> version}; crash hits only.
  std::map<std::string, std::map<std::string, std::string>> crash;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("app", &VisitParams::app),
                      Member("version", &VisitParams::version),
                      Member("channel", &VisitParams::channel),
                      Member("os", &VisitParams::os),
                      Member("osVersion", &VisitParams::os_version),
                      Member("arch", &VisitParams::arch),
                      Member("lang", &VisitParams::lang),
                      Member("crash", &VisitParams::crash, base::json::kOmitEmpty)};
  }
};

VisitParams ParamsOf(const Visit& v) {
  return VisitParams{.app = v.app,
                     .version = v.version,
                     .channel = v.channel,
                     .os = v.os,
                     .os_version = v.os_version,
                     .arch = v.arch,
                     .lang = v.lang,
                     .crash = {}};
}

l10n::Result<std::string> EncodeParams(const VisitParams& params) {
  auto text = base::json::Marshal(params);
  if (!text)
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(text.error().message),
                                             "platform.metrika.error.build-visit-parameters"));
  return *text;
}

bool ValidClientID(std::string_view id) {
  if (id.empty()) return false;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  return ec == std::errc() && end == id.data() + id.size();
}

void EscapeInto(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

struct Transfer {
  std::string body;
  bool capped = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const size_t room = kMaxAnswer - t->body.size();
  t->body.append(data, std::min(n, room));
  if (n >= room) {
    // Enough read: stop the transfer here.
    t->capped = true;
    return n == room ? n : 0;
  }
  return n;
}

}  // namespace

const l10n::Error kCanceled = l10n::Error::Sentinel("platform.metrika.error.canceled");

bool ValidCrashKind(std::string_view kind) {
  return kind == "ui" || kind == "core" || kind == "core-panic";
}

l10n::Error ServerError::Error() const {
  if (!reason.empty()) {
    return l10n::Error::New("platform.metrika.statistics-service-responded-2",
                            {{"status", std::to_string(status)}, {"reason", reason}});
  }
  return l10n::Error::New("platform.metrika.statistics-service-responded",
                          {{"status", std::to_string(status)}});
}

std::string ReasonOf(std::string_view body) {
  const auto open = body.find("<!--");
  if (open == std::string_view::npos) return "";
  const auto close = body.find("-->", open + 4);
  if (close == std::string_view::npos) return "";
  std::string reason(base::TrimSpace(body.substr(open + 4, close - open - 4)));
  if (reason.size() > kMaxReason) reason.resize(kMaxReason);
  return reason;
}

std::string FormEncode(std::vector<std::pair<std::string, std::string>> params) {
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out.push_back('&');
    EscapeInto(out, key);
    out.push_back('=');
    EscapeInto(out, value);
  }
  return out;
}

Client::Client(std::string endpoint, std::string counter, std::string token)
    : endpoint_(endpoint.empty() ? std::string(kEndpoint) : std::move(endpoint)),
      counter_(std::move(counter)),
      token_(std::move(token)) {}

l10n::Result<std::string> Client::RequestURL(
    std::string_view client_id, std::string_view params,
    std::vector<std::pair<std::string, std::string>> query) const {
  if (!Configured()) {
    return std::unexpected(
        l10n::Error::New("platform.metrika.error.statistics-not-configured-no-counter"));
  }
  if (!ValidClientID(client_id)) {
    return std::unexpected(
        l10n::Error::New("platform.metrika.error.install-number-must-non-negative"));
  }
  if (params.size() > kMaxParams) {
    return std::unexpected(
        l10n::Error::New("platform.metrika.error.visit-parameters-longer-than-1"));
  }
  query.emplace_back("tid", counter_);
  query.emplace_back("cid", std::string(client_id));
  query.emplace_back("ms", token_);
  query.emplace_back("params", std::string(params));
  std::string url = endpoint_ + "?" + FormEncode(std::move(query));
  if (url.size() > kMaxURL) {
    return std::unexpected(
        l10n::Error::New("platform.metrika.error.statistics-request-url-longer-than"));
  }
  return url;
}

l10n::Result<void> Client::Send(const base::Context& ctx, std::string_view client_id,
                                std::string_view params,
                                std::vector<std::pair<std::string, std::string>> query) const {
  auto url = RequestURL(client_id, params, std::move(query));
  if (!url) return std::unexpected(url.error());
  auto easy = libcurl::Easy::New(ctx);
  if (!easy) {
    return std::unexpected(l10n::Error::New("platform.metrika.error.build-statistics-request"));
  }
  CURL* curl = easy->get();
  Transfer transfer{.body = {}, .capped = false};
  // No headers of the program's own: not even the form type curl adds to a POST.
  libcurl::HeaderList headers;
  headers.Append("Content-Type:");
  headers.Append("Accept:");
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.capped)) {
    if (ctx.Cancelled()) return std::unexpected(kCanceled);
    // The cause alone: curl's text names no address, so the token stays out of the message.
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain(curl_easy_strerror(code)),
                                             "platform.metrika.error.send-statistics"));
  }
  if (status != 200) {
    return std::unexpected(
        ServerError{.status = static_cast<int>(status), .reason = ReasonOf(transfer.body)}.Error());
  }
  return {};
}

l10n::Result<void> Client::SendPageView(const base::Context& ctx, const PageView& hit) const {
  if (hit.location.empty()) {
    return std::unexpected(l10n::Error::New("platform.metrika.error.section-view-without-address"));
  }
  auto params = EncodeParams(ParamsOf(hit.visit));
  if (!params) return std::unexpected(params.error());
  std::vector<std::pair<std::string, std::string>> query{{"t", "pageview"}, {"dl", hit.location}};
  if (!hit.title.empty()) query.emplace_back("dt", hit.title);
  return Send(ctx, hit.client_id, *params, std::move(query));
}

l10n::Result<void> Client::SendEvent(const base::Context& ctx, const Event& hit) const {
  if (hit.goal.empty()) {
    return std::unexpected(l10n::Error::New("platform.metrika.error.event-without-goal-name"));
  }
  auto params = EncodeParams(ParamsOf(hit.visit));
  if (!params) return std::unexpected(params.error());
  std::vector<std::pair<std::string, std::string>> query{{"t", "event"}, {"ea", hit.goal}};
  if (!hit.location.empty()) query.emplace_back("dl", hit.location);
  return Send(ctx, hit.client_id, *params, std::move(query));
}

l10n::Result<void> Client::SendCrash(const base::Context& ctx, const Crash& hit) const {
  if (!ValidCrashKind(hit.kind)) {
    return std::unexpected(l10n::Error::New("platform.metrika.error.unknown-crash-kind"));
  }
  if (hit.location.empty()) {
    return std::unexpected(l10n::Error::New("platform.metrika.error.crash-without-code-location"));
  }
  if (hit.visit.version.empty()) {
    return std::unexpected(l10n::Error::New("platform.metrika.error.crash-without-version"));
  }
  VisitParams visit = ParamsOf(hit.visit);
  visit.crash[hit.kind][hit.location] = hit.visit.version;
  auto params = EncodeParams(visit);
  if (!params) return std::unexpected(params.error());
  return Send(ctx, hit.client_id, *params, {{"t", "event"}, {"ea", "crash"}});
}

l10n::Result<std::string> NewClientID() {
  for (;;) {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      return std::unexpected(l10n::Error::New("platform.metrika.error.create-install-number"));
    }
    std::uint64_t n = 0;
    for (unsigned char b : bytes) n = (n << 8) | b;
    n >>= 1;
    if (n != 0) return std::to_string(n);
  }
}

std::string LoopbackEndpoint(std::string_view address) { return libcurl::LoopbackAddress(address); }

}  // namespace dravo::metrika
