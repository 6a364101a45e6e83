#pragma once

// Which addresses outbound connections made on the user's behalf may reach. The test runs on the
// resolved address at connect time, so a host name cannot get past it. An absent policy (null)
// allows everything.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"
#include "l10n/phrase.h"
#include "platform/network/address.h"
#include "platform/network/dialer.h"

namespace dravo::egress {

// Why an address is denied.
using Reason = std::string_view;
inline constexpr Reason kUnspecified = "unspecified";
inline constexpr Reason kLoopback = "loopback";
inline constexpr Reason kPrivate = "private";
inline constexpr Reason kLinkLocal = "link-local";
inline constexpr Reason kCloudMetadata = "cloud-metadata";
inline constexpr Reason kMulticast = "multicast";
inline constexpr Reason kReserved = "reserved";

// The detail of a refusal; found in an error chain with `error.Find<DeniedError>()`.
struct DeniedError {
  // Without zone; an IPv4-mapped address in its IPv4 form.
  network::Address address;
  std::string reason;

  // The message in the current interface language.
  std::string Message() const;
  l10n::Phrase Phrase() const;
};

class Policy {
 public:
  struct Rule {
    network::Prefix prefix;
    Reason reason;
  };

  // The package's denied rules, with the networks and host patterns an administrator exempts.
  Policy(std::vector<network::Prefix> allow_networks, std::vector<std::string> allow_hosts);

  // The denied rules in the order they are searched.
  static const std::vector<Rule>& DefaultRules();

 private:
  friend l10n::Result<void> Check(const Policy* policy, const network::Address& address);
  friend bool HostAllowed(const Policy* policy, std::string_view host);

  std::vector<network::Prefix> allow_networks_;
  std::vector<std::string> allow_hosts_;
};

// No error when allowed; otherwise an error carrying a DeniedError.
l10n::Result<void> Check(const Policy* policy, const network::Address& address);
// Whether connections to this host skip the check.
bool HostAllowed(const Policy* policy, std::string_view host);
// The connect hook's test of "ip:port".
l10n::Result<void> Control(const Policy* policy, std::string_view address);
// The same dialer when the policy is absent or the host allowed; otherwise one whose hook tests
// each address first and then runs the dialer's own hook. The dialer shares the policy.
network::Dialer Dialer(std::shared_ptr<const Policy> policy, network::Dialer dialer,
                       std::string_view host);
// Dials "host:port" through Dialer for the host of each address.
network::DialFunc DialContext(std::shared_ptr<const Policy> policy, network::Dialer dialer);

}  // namespace dravo::egress
