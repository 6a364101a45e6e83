#include "platform/libcurl/get.h"

#include <curl/curl.h>

#include <cstdlib>

#include "base/strings.h"
#include "domain/traffic/status.h"
#include "platform/libcurl/easy.h"
#include "platform/libcurl/failure_phrase.h"
#include "platform/libcurl/loopback.h"

namespace dravo::libcurl {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  const base::Context* ctx = nullptr;
  const Sink* sink = nullptr;
  CURL* curl = nullptr;
  std::chrono::milliseconds first_header{0};
  Clock::time_point started;
  bool headers_seen = false;
  bool header_timed_out = false;
  Answer answer;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->headers_seen = true;
    line = base::TrimSpace(line);
    const auto blank = line.find(' ');
    t->answer.status_line =
        blank == std::string_view::npos ? "" : std::string(base::TrimSpace(line.substr(blank + 1)));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!(*t->sink)(status, std::string_view(data, size * count))) {
    t->answer.stopped = true;
    return 0;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->Done()) return 1;
  if (t->first_header.count() > 0 && !t->headers_seen) {
    // The wait for the status line starts once the request could be sent.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer > 0 &&
        Clock::now() - t->started - std::chrono::microseconds(pretransfer) > t->first_header) {
      t->header_timed_out = true;
      return 1;
    }
  }
  return 0;
}

std::string Env(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool Excluded(const std::string& host, std::string_view no_proxy) {
  std::size_t start = 0;
  while (start <= no_proxy.size()) {
    std::size_t comma = no_proxy.find(',', start);
    if (comma == std::string_view::npos) comma = no_proxy.size();
    std::string_view entry = base::TrimSpace(no_proxy.substr(start, comma - start));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.starts_with(".")) entry.remove_prefix(1);
    if (const auto colon = entry.find(':');
        colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos)
      entry = entry.substr(0, colon);
    const std::string name = base::AsciiLower(entry);
    if (host == name || (host.size() > name.size() && host.ends_with(name) &&
                         host[host.size() - name.size() - 1] == '.'))
      return true;
  }
  return false;
}

}  // namespace

std::string ProxyFromEnvironment(std::string_view url) {
  const std::string host = base::AsciiLower(HostOf(url));
  if (host.empty() || LoopbackHost(host) || host == "::1") return "";
  if (Excluded(host, Env("no_proxy", "NO_PROXY"))) return "";
  if (url.starts_with("https://")) return Env("https_proxy", "HTTPS_PROXY");
  if (url.starts_with("http://")) return Env("http_proxy", "HTTP_PROXY");
  return "";
}

l10n::Result<Answer> Get(const base::Context& ctx, const std::string& url, const Sink& sink,
                         const GetOptions& options) {
  auto easy = Easy::New(ctx);
  if (!easy) return std::unexpected(l10n::Error::Plain("couldn't start a transfer"));
  CURL* curl = easy->get();
  Transfer transfer;
  transfer.ctx = &ctx;
  transfer.sink = &sink;
  transfer.curl = curl;
  transfer.first_header = options.first_header;
  transfer.started = Clock::now();
  HeaderList list;
  for (const std::string& header : options.headers) list.Append(header);
  const std::string proxy = ProxyFromEnvironment(url);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.allow_http ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (options.timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (options.connect.count() > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect.count()));
  if (options.follow_https_redirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (options.ipv4_only) curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   options.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  if (options.max_connection_age.count() > 0)
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(options.max_connection_age.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.answer.stopped)) {
    long os_errno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
    TransportFailure failure{.code = code,
                             .proxy = false,
                             .text = message[0] != '\0' ? message : curl_easy_strerror(code),
                             .os_errno = static_cast<int>(os_errno),
                             .header_timeout = transfer.header_timed_out};
    if (transfer.header_timed_out) failure.text = "timeout awaiting response headers";
    if (!proxy.empty()) {
      // Before any answer came, a refused connection or a failed handshake was the proxy's.
      failure.proxy = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_PROXY ||
                      (code == CURLE_COULDNT_CONNECT && transfer.answer.status == 0) ||
                      (code == CURLE_RECV_ERROR && transfer.answer.status == 0);
    }
    return std::unexpected(l10n::Error::WithDetail<TransportFailure>(
        std::move(failure), [](const TransportFailure& f) {
          return FailurePhrase(f.header_timeout ? CURLE_OPERATION_TIMEDOUT : f.code, f.os_errno,
                               f.text)
              .text();
        }));
  }
  if (transfer.answer.status_line.empty() ||
      transfer.answer.status_line == std::to_string(transfer.answer.status)) {
    transfer.answer.status_line = std::to_string(transfer.answer.status);
    const std::string_view reason =
        traffic::StandardReasonPhrase(static_cast<int>(transfer.answer.status));
    if (!reason.empty()) transfer.answer.status_line.append(" ").append(reason);
  }
  return transfer.answer;
}

bool IsTransportFailure(const l10n::Error& error) {
  return error.Find<TransportFailure>() != nullptr;
}

bool IsProxyFailure(const l10n::Error& error) {
  const TransportFailure* failure = error.Find<TransportFailure>();
  return failure != nullptr && failure->proxy;
}

}  // namespace dravo::libcurl
