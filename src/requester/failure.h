#pragma once

// Why a send failed, and the phrase and unreached host that follow from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "l10n/error.h"
#include "l10n/phrase.h"
#include "requester/transfer.h"

namespace dravo::requester {

// A failed network operation: `error` is the phrase of what failed and, where the catalogue has
// one, `reason` its key.
inline constexpr std::string_view kConnectServer = "requester.connect-server";

struct SendFailure {
  enum class Lookup { kNone, kNotFound, kFailed };
  Lookup lookup = Lookup::kNone;  // the name lookup of the failing request
  bool lookup_started = false;
  std::string host;    // of the failing request, without port or brackets
  HopOutcome hop;      // what the transfer reported (kOther with `error` for failures before it)
  std::string method;  // of the first request
  std::string url;     // of the failing request, its password hidden
  bool connected = false;  // any request of the send got a connection
};

// The first rule that applies: the caller cancelled, the egress policy refused, the
// certificate was not trusted, the name was not found, a timeout (before the status came, or
// after it: the answer stalled), a network operation failed (kConnectServer), else the transfer
// library's failure in the catalogue's words, else `Method "url": error`.
l10n::Phrase Describe(const base::Context& caller, const SendFailure& failure,
                      std::int64_t timeout_ms);

// The host that could not be reached, or empty: no connection was made, the caller did not
// stop, no refusal by the policy or by the host, and either a lookup failed for another reason
// than "not found" or no lookup failed while a lookup or a connect had started.
std::string UnreachedHost(const base::Context& caller, const SendFailure& failure);

// The text of a URL with the password of its user information replaced by "***".
std::string WithoutPassword(std::string url);

}  // namespace dravo::requester
