#pragma once

// Why a client's TLS handshake in an intercepted tunnel failed, and how often that is reported
// (internal).

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "l10n/phrase.h"
#include "proxy/net.h"

namespace dravo::proxy {

// At most one report a minute for each client host and requested host.
class HandshakeReports {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::seconds(60);
  static constexpr std::size_t kMaxKeys = 1024;

  // Whether a report is due now; records the time when it is.
  bool Due(std::string_view client_host, std::string_view host, Clock::time_point now);

 private:
  std::mutex mu_;
  std::map<std::string, Clock::time_point, std::less<>> last_;
};

// The explanation shown for a failed handshake; `timed_out` tells that the handshake limit cut it
// short.
l10n::Phrase DescribeHandshakeError(const error_code& error, bool timed_out);

// The lower-case words of a TLS alert description ("unknown certificate authority").
std::string AlertWords(int alert);

}  // namespace dravo::proxy
