#include "fetch/fetcher.h"

#include <curl/curl.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/strings.h"
#include "base/utf8.h"
#include "fetch/page.h"
#include "platform/libcurl/easy.h"
#include "platform/libcurl/failure_phrase.h"

namespace dravo::fetch {

namespace {

// What the body callback saw of the answer.
struct Transfer {
  CURL* curl = nullptr;
  std::int64_t max = 0;
  std::string body;
  bool checked = false;     // the status was looked at before the first byte was kept
  bool bad_status = false;  // stopped: the answer is an error status
  bool too_large = false;   // stopped: more than `max` bytes
};

long StatusOf(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool Success(long status) { return status >= 200 && status <= 299; }

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->checked) {
    t->checked = true;
    // An error answer's body is not the document: it is not read.
    if (!Success(StatusOf(t->curl))) {
      t->bad_status = true;
      return 0;
    }
  }
  const auto room = static_cast<std::size_t>(t->max) + 1 - t->body.size();
  if (n >= room) {
    t->body.append(data, room);
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

std::unexpected<Error> Fail(Code code, int status = 0,
                            std::optional<l10n::Error> err = std::nullopt) {
  return std::unexpected(Error{.code = code, .status = status, .err = std::move(err)});
}

std::unexpected<Error> ForStatus(long status) {
  const int s = static_cast<int>(status);
  if (s == 401 || s == 403 || s == 407) return Fail(kAuthRequired, s);
  if (s == 404 || s == 410) return Fail(kNotFound, s);
  return Fail(kServer, s);
}

// A redirect to a scheme other than http and https is refused: the error names the scheme, not
// in libcurl's words.
l10n::Error UnsupportedScheme(CURL* curl) {
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  std::string_view url = effective != nullptr ? effective : "";
  const std::size_t colon = url.find(':');
  const std::string scheme =
      colon == std::string_view::npos ? std::string() : base::utf8::ToLower(url.substr(0, colon));
  return l10n::Error::New("platform.fetch.error.unsupported-scheme", {{"scheme", scheme}});
}

// The first class that applies: redirects, time, cancellation, then the network's cause.
std::unexpected<Error> ForTransport(CURL* curl, CURLcode code, const base::Context& ctx,
                                    const char* detail, const std::string& host) {
  long os_errno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  const l10n::Error cause = libcurl::FailureError(code, static_cast<int>(os_errno), detail);
  if (code == CURLE_TOO_MANY_REDIRECTS) return Fail(kTooManyRedirects, 0, kTooManyRedirectsError);
  if (code == CURLE_OPERATION_TIMEDOUT || ctx.Expired()) return Fail(kTimeout, 0, cause);
  if (ctx.Cancelled()) return Fail(kNetwork, 0, l10n::Error::New("platform.fetch.error.canceled"));
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Fail(kNetwork, 0, UnsupportedScheme(curl));
    case CURLE_COULDNT_RESOLVE_HOST:
      return Fail(kNetwork, 0,
                  l10n::Error::New("platform.fetch.error.host-not-found", {{"host", host}}));
    case CURLE_PEER_FAILED_VERIFICATION:
      return Fail(
          kNetwork, 0,
          l10n::Error::New("platform.fetch.error.server-presented-certificate-that-cannot"));
    case CURLE_COULDNT_CONNECT:
      return Fail(kNetwork, 0, l10n::Error::Wrap(cause, "platform.fetch.error.connect-server"));
    default:
      // Failures after the connection was made say what went wrong with it.
      return Fail(kNetwork, 0, cause);
  }
}

std::string WithoutFragment(std::string url) {
  if (auto at = url.find('#'); at != std::string::npos) url.erase(at);
  return url;
}

}  // namespace

Fetcher Fetcher::New(std::string user_agent, Limits limits) {
  return Fetcher(std::move(user_agent), limits);
}

std::expected<Document, Error> Fetcher::Fetch(const base::Context& ctx,
                                              std::string_view text) const {
  auto parsed = boost::urls::parse_uri(base::TrimSpace(text));
  if (!parsed) return Fail(kInvalidURL, 0, l10n::Error::Plain(parsed.error().message()));
  boost::urls::url url(*parsed);
  const std::string scheme = base::utf8::ToLower(url.scheme());
  if ((scheme != "http" && scheme != "https") || url.host().empty()) return Fail(kInvalidURL);
  url.remove_fragment();
  const std::string address(url.buffer());

  auto easy = libcurl::Easy::New(ctx);
  if (!easy) return Fail(kInvalidURL, 0, l10n::Error::Plain("libcurl has no handle"));
  CURL* curl = easy->get();
  Transfer transfer;
  transfer.curl = curl;
  transfer.max = limits_.max_bytes;
  char detail[CURL_ERROR_SIZE] = {};
  libcurl::HeaderList headers;
  headers.Append("Accept: application/json, application/yaml, */*");
  if (!user_agent_.empty()) headers.Append("User-Agent: " + user_agent_);

  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.whole.count()));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A declared length over the limit is refused before the body is read.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_bytes));

  const CURLcode code = curl_easy_perform(curl);
  const long status = StatusOf(curl);
  if (transfer.bad_status) return ForStatus(status);
  if (code == CURLE_FILESIZE_EXCEEDED || transfer.too_large) {
    if (!Success(status)) return ForStatus(status);
    return Fail(kTooLarge, static_cast<int>(status));
  }
  if (code != CURLE_OK) return ForTransport(curl, code, ctx, detail, std::string(url.host()));
  if (!Success(status)) return ForStatus(status);

  Document document;
  char* content_type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
      content_type != nullptr) {
    document.content_type = content_type;
  }
  if (IsPage(document.content_type, transfer.body)) return Fail(kPage, static_cast<int>(status));
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  document.url = WithoutFragment(effective != nullptr ? effective : address);
  document.name = NameFromURL(document.url);
  document.body = std::move(transfer.body);
  return document;
}

}  // namespace dravo::fetch
