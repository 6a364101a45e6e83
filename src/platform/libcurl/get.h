#pragma once

// One GET over libcurl whose body goes to a sink as it arrives: the updater's feed and
// downloads and the root-store downloads share it, each with its own limits.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::libcurl {

struct GetOptions {
  std::vector<std::string> headers;          // whole lines, "Name: value"
  std::chrono::milliseconds timeout{0};      // the whole transfer; zero means none
  std::chrono::milliseconds connect{30000};  // up to an established connection, TLS included
  // From the request sent to the status line; zero means none.
  std::chrono::milliseconds first_header{0};
  // Follow redirects, to https addresses only; otherwise a 3xx is an answer like any other.
  bool follow_https_redirects = false;
  bool ipv4_only = false;
  bool http2 = false;                          // attempt HTTP/2 over TLS; HTTP/1.1 otherwise
  bool allow_http = true;                      // false: only https addresses are fetched
  std::chrono::seconds max_connection_age{0};  // zero: libcurl's default
  // Peers are verified against the system store, or against this PEM file when set (tests).
  std::string ca_file;
};

struct Answer {
  long status = 0;
  // "416 Range Not Satisfiable"; for a status line without a reason (HTTP/2), the standard one.
  std::string status_line;
  bool stopped = false;  // the sink asked to stop
};

// The sink sees the answer's status with each piece of the body; false stops the transfer.
using Sink = std::function<bool(long status, std::string_view data)>;

// Why a transfer failed below HTTP. The error's text is the catalogue's (FailurePhrase); `text`
// is the library's own, for the log.
struct TransportFailure {
  int code = 0;        // CURLcode
  bool proxy = false;  // the proxy set for the address could not be reached or refused
  std::string text;
  int os_errno = 0;             // of the last socket operation
  bool header_timeout = false;  // no status line came within the time allowed
};

// The proxy of the usual environment variables (https_proxy, http_proxy, their upper-case
// forms, no_proxy) for an address; empty for none. Loopback hosts are never proxied.
std::string ProxyFromEnvironment(std::string_view url);

// A transport failure is an error whose detail is a TransportFailure. The proxy is always the
// one of ProxyFromEnvironment.
l10n::Result<Answer> Get(const base::Context& ctx, const std::string& url, const Sink& sink,
                         const GetOptions& options);

// Whether an error of Get is a transport failure, and one of the proxy.
bool IsTransportFailure(const l10n::Error& error);
bool IsProxyFailure(const l10n::Error& error);

}  // namespace dravo::libcurl
