#include "requester/transfer.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/strings.h"
#include "httpserver/headers.h"
#include "platform/egress/policy.h"
#include "platform/libcurl/easy.h"
#include "platform/libcurl/failure_phrase.h"
#include "requester/lookup.h"

namespace dravo::requester {

namespace {

using Kind = HopOutcome::Kind;

// Headers a client writes from the body it sends, never from the map.
bool FramingHeader(std::string_view name) {
  return name == "Content-Length" || name == "Transfer-Encoding" || name == "Trailer";
}

bool TokenByte(unsigned char c) {
  return c > 0x20 && c < 0x7f &&
         std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) ==
             std::string_view::npos;
}

// A header that would break the request's framing is refused rather than written.
std::optional<std::string> InvalidHeader(const traffic::Header& headers) {
  for (const auto& [name, values] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return TokenByte(static_cast<unsigned char>(c));
        })) {
      return "invalid header field name \"" + name + "\"";
    }
    for (const std::string& value : values) {
      if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return "invalid header field value for \"" + name + "\"";
      }
    }
  }
  return std::nullopt;
}

base::Time Later(base::Time start, curl_off_t micros) {
  return micros > 0 ? start + std::chrono::microseconds(micros) : base::Time{};
}

base::Time CertificateExpiry(CURL* curl) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return {};
  }
  const X509* leaf = SSL_get0_peer_certificate(static_cast<SSL*>(info->internals));
  if (leaf == nullptr) return {};
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(leaf), &tm) != 1) return {};
  return base::Time(std::chrono::seconds(timegm(&tm)));
}

// libcurl bounds a response head at this size but lets trailers run on without end: they are held
// to the same size, and fail as a head over it does.
constexpr auto kMaxFieldSection = static_cast<std::size_t>(libcurl::kMaxHeadBytes);

struct State {
  const HopRequest* hop = nullptr;
  HopOutcome* out = nullptr;
  CURL* curl = nullptr;
  bool in_head = false;    // between a status line and its blank line
  bool head_done = false;  // the final answer's head ended
  std::size_t trailer_bytes = 0;
  bool trailers_too_large = false;
  // The TLS handshake as OpenSSL reports it: libcurl times only one that succeeded.
  base::Time tls_start{}, tls_done{}, tls_last{};
};

int StateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void OnTLSInfo(const SSL* ssl, int where, int) {
  auto* s = static_cast<State*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), StateIndex()));
  if (s == nullptr) return;
  const base::Time now = base::Now();
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && base::IsZero(s->tls_start)) s->tls_start = now;
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0 && base::IsZero(s->tls_done)) s->tls_done = now;
  s->tls_last = now;
}

CURLcode OnSSLContext(CURL*, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_ex_data(ctx, StateIndex(), user);
  SSL_CTX_set_info_callback(ctx, OnTLSInfo);
  return CURLE_OK;
}

std::string Proto(std::string_view status_line) {
  if (status_line.starts_with("HTTP/2")) return "HTTP/2.0";
  if (status_line.starts_with("HTTP/1.0")) return "HTTP/1.0";
  return "HTTP/1.1";
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<State*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (base::IsZero(s->out->first_byte)) s->out->first_byte = base::Now();
  if (s->head_done) {
    s->trailer_bytes += n;
    if (s->trailer_bytes > kMaxFieldSection) {
      s->trailers_too_large = true;
      return 0;
    }
  }
  if (line.starts_with("HTTP/")) {
    s->in_head = true;
    s->out->headers.clear();
    s->out->proto = Proto(line);
    if (s->out->certificate_expires == base::Time{})
      s->out->certificate_expires = CertificateExpiry(s->curl);
    return n;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    if (!s->in_head) return n;
    s->in_head = false;
    long status = 0;
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 || status == 101) {
      s->out->status = status;
      s->head_done = true;
      s->out->body_kept = !s->hop->keep_body || s->hop->keep_body(status, s->out->headers);
    }
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = httpserver::CanonicalHeaderKey(base::TrimSpace(line.substr(0, colon)));
  std::string value(base::TrimSpace(line.substr(colon + 1)));
  traffic::Header& target = s->head_done ? s->out->trailers : s->out->headers;
  target[name].push_back(std::move(value));
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<State*>(user);
  if (s->out->body_kept && s->hop->body_sink)
    s->hop->body_sink(std::string_view(data, size * count));
  return size * count;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* s = static_cast<State*>(user);
  if (base::IsZero(s->out->connect_start)) s->out->connect_start = base::Now();
  const auto parsed = AddressOf(&address->addr);
  if (!parsed) return CURL_SOCKET_BAD;
  if (s->hop->egress != nullptr && !egress::HostAllowed(s->hop->egress, s->hop->url.Hostname())) {
    if (auto allowed = egress::Check(s->hop->egress, *parsed); !allowed) {
      if (!s->out->denied) s->out->denied = allowed.error();
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

// A socket that has a peer when it is closed was connected, even if TLS failed on it later.
int OnCloseSocket(void* user, curl_socket_t fd) {
  auto* s = static_cast<State*>(user);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) s->out->connected = true;
  return ::close(fd);
}

libcurl::HeaderList HeaderLines(const HopRequest& hop, bool with_body) {
  libcurl::HeaderList list;
  for (const auto& [name, values] : hop.headers) {
    if (FramingHeader(name)) continue;
    for (const std::string& value : values) {
      // "Name;" is libcurl's way of sending a header without a value.
      list.Append(value.empty() ? name + ";" : name + ": " + value);
      if (name == "Host") break;  // the wire names one host
    }
  }
  // Blank entries take out what libcurl would add on its own.
  if (hop.headers.find("Accept") == hop.headers.end()) list.Append("Accept:");
  if (hop.headers.find("Expect") == hop.headers.end()) list.Append("Expect:");
  if (with_body && hop.headers.find("Content-Type") == hop.headers.end()) {
    list.Append("Content-Type:");
  }
  return list;
}

std::string ResolveEntry(const HopRequest& hop) {
  std::string entry = hop.url.Hostname() + ":" + std::to_string(hop.url.PortNumber()) + ":";
  for (std::size_t i = 0; i < hop.addresses.size(); ++i) {
    if (i > 0) entry += ',';
    const network::Address& a = hop.addresses[i];
    if (a.Is6()) {
      entry.append("[").append(a.String()).append("]");
    } else {
      entry += a.String();
    }
  }
  return entry;
}

std::string Lowered(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

void Classify(CURLcode code, const base::Context& ctx, const char* detail, std::string_view target,
              HopOutcome& out) {
  const std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  if (out.denied) {
    out.kind = Kind::kDenied;
    out.error = out.denied->Message();
    return;
  }
  if (code == CURLE_OPERATION_TIMEDOUT || (code == CURLE_ABORTED_BY_CALLBACK && ctx.Expired())) {
    out.kind = Kind::kTimeout;
    out.error = text;
    return;
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    out.kind = Kind::kCertificate;
    out.error = text;
    return;
  }
  // How libcurl gives up on one line of a head (or trailers) over its bound, a status or a
  // Location line alike: a failed read of the answer, as a head over its whole bound is.
  if (code == CURLE_OUT_OF_MEMORY) {
    out.kind = Kind::kNetwork;
    out.error = "Too large response header line: > " + std::to_string(CURL_MAX_HTTP_HEADER);
    out.phrase = libcurl::HeadersTooLarge(CURL_MAX_HTTP_HEADER);
    return;
  }
  const char* op = nullptr;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      op = "connect";
      break;
    case CURLE_RECV_ERROR:
      op = "read";
      break;
    case CURLE_SEND_ERROR:
      op = "write";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      op = "";
      break;
    default:
      break;
  }
  out.phrase = libcurl::FailurePhrase(code, out.os_errno, detail);
  if (op == nullptr) {
    out.kind = Kind::kOther;
    out.error = text;
    return;
  }
  out.kind = Kind::kNetwork;
  if (out.os_errno != 0 && op[0] != '\0') {
    out.error = std::string(op) + " tcp " + std::string(out.remote.empty() ? target : out.remote) +
                ": " + Lowered(std::strerror(out.os_errno));
  } else {
    out.error = text;
  }
}

}  // namespace

std::optional<l10n::Phrase> RefusedAddress(const Address& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return libcurl::FailurePhrase(CURLE_OUT_OF_MEMORY, 0);
  // The same reading as CURLOPT_URL with CURLOPT_PATH_AS_IS below.
  const CURLUcode code =
      curl_url_set(handle.get(), CURLUPART_URL, url.String().c_str(), CURLU_PATH_AS_IS);
  if (code == CURLUE_OK) return std::nullopt;
  return libcurl::AddressPhrase(code);
}

HopOutcome Transfer(const base::Context& ctx, const HopRequest& hop) {
  HopOutcome out;
  if (auto bad = InvalidHeader(hop.headers)) {
    out.kind = Kind::kOther;
    out.error = *bad;
    return out;
  }
  auto easy = libcurl::Easy::New(ctx);
  if (!easy) {
    out.kind = Kind::kOther;
    out.error = "couldn't start a transfer";
    return out;
  }
  CURL* curl = easy->get();
  State state{.hop = &hop, .out = &out, .curl = curl};
  char detail[CURL_ERROR_SIZE] = {};
  const std::string url = hop.url.String();
  const bool with_body = hop.method != "HEAD" && (!hop.body.empty() || hop.method == "POST" ||
                                                  hop.method == "PUT" || hop.method == "PATCH");
  libcurl::HeaderList headers = HeaderLines(hop, with_body);
  libcurl::HeaderList resolve;
  if (!hop.addresses.empty()) resolve.Append(ResolveEntry(hop));

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // An empty proxy is no proxy, whatever the environment says.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (resolve.get() != nullptr) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get());
  if (hop.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || with_body) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (with_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body.data());
  }
  if (hop.offer_gzip) {
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, hop.verify_tls ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, hop.verify_tls ? 2L : 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, hop.timeout.count())));
  curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &state);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &state);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnSSLContext);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &state);

  const base::Time start = base::Now();
  const CURLcode code = curl_easy_perform(curl);
  const base::Time end = base::Now();

  curl_off_t lookup = 0, connect = 0, app = 0;
  curl_easy_getinfo(curl, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect);
  // Both ends of the connect on libcurl's own clock; the socket hook only tells it began.
  if (!base::IsZero(out.connect_start))
    out.connect_start = start + std::chrono::microseconds(lookup);
  curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &app);
  out.connect_done = Later(start, connect);
  if (connect > 0) out.connected = true;
  // A handshake that began had a connection under it, also when it failed.
  if (!base::IsZero(state.tls_start)) {
    out.connected = true;
    if (base::IsZero(out.connect_done)) out.connect_done = state.tls_start;
  }
  if (base::IsZero(out.connect_done) && !base::IsZero(out.connect_start)) out.connect_done = end;
  if (hop.url.scheme == "https" && out.connected) {
    out.tls_start = !base::IsZero(state.tls_start) ? state.tls_start : out.connect_done;
    if (app > 0) {
      out.tls_done = Later(start, app);
    } else if (!base::IsZero(state.tls_done)) {
      out.tls_done = state.tls_done;
    } else {
      // A failed handshake ends with the last step OpenSSL reported.
      out.tls_done = !base::IsZero(state.tls_last) ? state.tls_last : end;
    }
  }
  char* ip = nullptr;
  long port = 0;
  if (curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr &&
      ip[0] != '\0') {
    curl_easy_getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
    out.remote = network::JoinHostPort(ip, std::to_string(port));
  }
  long os_errno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  out.os_errno = static_cast<int>(os_errno);
  if (!state.head_done) out.status = 0;
  out.decoded = hop.offer_gzip && out.body_kept && !out.headers.Get("Content-Encoding").empty() &&
                base::AsciiLower(out.headers.Get("Content-Encoding")) != "identity";
  if (state.trailers_too_large) {
    // Read as the head over libcurl's limit reads: a failed read of the answer.
    out.kind = Kind::kNetwork;
    out.error = "Too large response headers: " + std::to_string(state.trailer_bytes) + " > " +
                std::to_string(kMaxFieldSection);
    out.phrase = libcurl::HeadersTooLarge(static_cast<std::int64_t>(kMaxFieldSection));
  } else if (code != CURLE_OK) {
    Classify(code, ctx, detail, hop.url.HostPort(), out);
  }
  // Closes what is still open, so that the close hook has told about every socket.
  easy.reset();
  return out;
}

}  // namespace dravo::requester
