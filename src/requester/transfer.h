#pragma once

// One request and its answer over a fresh libcurl handle: no connection reuse, no proxy, no
// headers of libcurl's own, the path as written, redirects left to the caller, and only the
// given addresses dialled.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/traffic/header.h"
#include "l10n/error.h"
#include "l10n/phrase.h"
#include "platform/network/address.h"
#include "requester/address.h"

namespace dravo::egress {
class Policy;
}

namespace dravo::requester {

struct HopRequest {
  std::string method;
  Address url;
  traffic::Header headers;
  std::string body;
  bool offer_gzip = false;  // libcurl offers gzip and undoes the coding
  bool verify_tls = true;
  std::chrono::milliseconds timeout{0};     // what is left of the whole send
  std::vector<network::Address> addresses;  // the only addresses dialled for a host name
  const egress::Policy* egress = nullptr;   // checked again on every socket libcurl opens
  // Asked once the final answer's head arrived: false reads its body and drops it.
  std::function<bool(long status, const traffic::Header& headers)> keep_body;
  std::function<void(std::string_view bytes)> body_sink;
};

struct HopOutcome {
  enum class Kind { kOk, kTimeout, kCertificate, kNetwork, kDenied, kOther };
  Kind kind = Kind::kOk;
  std::string error{};  // the failure's text; for kNetwork the underlying operation's
  // What the transfer library's failure means to the user, in the catalogue's words.
  std::optional<l10n::Phrase> phrase{};
  int os_errno = 0;
  std::optional<l10n::Error> denied{};

  long status = 0;  // 0 when no answer head came
  std::string proto{};
  traffic::Header headers{};  // canonical names
  traffic::Header trailers{};
  bool body_kept = false;
  bool decoded = false;  // libcurl undid the content coding of the body

  std::string remote{};  // "ip:port" of the connection, empty when none was made
  bool connected = false;
  base::Time connect_start{}, connect_done{}, tls_start{}, tls_done{}, first_byte{};
  base::Time certificate_expires{};

  bool Failed() const { return kind != Kind::kOk; }
};

HopOutcome Transfer(const base::Context& ctx, const HopRequest& hop);

// Why libcurl would not take the address for a transfer, or nothing when it would: its reading
// is stricter than the requester's in places (port range, bytes in a host name or user part).
std::optional<l10n::Phrase> RefusedAddress(const Address& url);

}  // namespace dravo::requester
