/*
 * Decides whether an outbound connection may reach an address, and puts that decision into a
 * dialer's connect hook. DialContext takes the host of each address and asks Dialer, which leaves
 * the dialer as it is for an exempt host and otherwise adds a hook that calls Control. Control
 * parses the address and passes it to Check, which tries the allowed networks before the denied
 * rules. The closures share ownership of the policy, so it lives as long as they do.
 */
#include "platform/egress/policy.h"

#include <memory>

#include "base/utf8.h"
#include "l10n/lang.h"

namespace dravo::egress {

namespace {

// "loopback" becomes "platform.egress.denied.loopback", so a new reason also needs a message under
// its key.
std::string ReasonKey(std::string_view reason) {
  return "platform.egress.denied." + std::string(reason);
}

// The parse result is dereferenced untested, so the text must be a valid prefix; it is called here
// with literals only.
network::Prefix MustPrefix(std::string_view text) { return *network::Prefix::Parse(text); }

// IPv4 addresses carried inside IPv6 ones: NAT64 (last 32 bits) and 6to4 (bits 16 to 48).
std::optional<network::Address> EmbeddedIpv4(const network::Address& address) {
  static const network::Prefix kNat64 = MustPrefix("64:ff9b::/96");
  static const network::Prefix k6to4 = MustPrefix("2002::/16");
  const auto& b = address.Bytes16();
  if (kNat64.Contains(address)) return network::Address::V4({b[12], b[13], b[14], b[15]});
  if (k6to4.Contains(address)) return network::Address::V4({b[2], b[3], b[4], b[5]});
  return std::nullopt;
}

l10n::Error Denied(const network::Address& address, Reason reason) {
  return l10n::Error::WithDetail<DeniedError>(
      DeniedError{address, std::string(reason)},
      [](const DeniedError& denied) { return denied.Message(); });
}

}  // namespace

std::string DeniedError::Message() const {
  return l10n::T(ReasonKey(reason), {{"address", address.String()}});
}

l10n::Phrase DeniedError::Phrase() const {
  // The phrase holds the key and arguments rather than finished text, so it can be written later
  // in another language.
  return l10n::Phrase::New(ReasonKey(reason), {{"address", address.String()}});
}

Policy::Policy(std::vector<network::Prefix> allow_networks, std::vector<std::string> allow_hosts)
    : allow_networks_(std::move(allow_networks)), allow_hosts_(std::move(allow_hosts)) {}

const std::vector<Policy::Rule>& Policy::DefaultRules() {
  // The metadata services come first so that they are named as such, although most of them also
  // lie in the link-local, shared or unique-local ranges below.
  static const std::vector<Rule> kRules = {
      {MustPrefix("169.254.169.254/32"), kCloudMetadata},
      {MustPrefix("169.254.170.2/32"), kCloudMetadata},
      {MustPrefix("100.100.100.200/32"), kCloudMetadata},
      {MustPrefix("168.63.129.16/32"), kCloudMetadata},
      {MustPrefix("fd00:ec2::254/128"), kCloudMetadata},
      {MustPrefix("0.0.0.0/8"), kUnspecified},
      {MustPrefix("::/128"), kUnspecified},
      {MustPrefix("127.0.0.0/8"), kLoopback},
      {MustPrefix("::1/128"), kLoopback},
      {MustPrefix("10.0.0.0/8"), kPrivate},
      {MustPrefix("172.16.0.0/12"), kPrivate},
      {MustPrefix("192.168.0.0/16"), kPrivate},
      {MustPrefix("100.64.0.0/10"), kPrivate},
      {MustPrefix("fc00::/7"), kPrivate},
      {MustPrefix("169.254.0.0/16"), kLinkLocal},
      {MustPrefix("fe80::/10"), kLinkLocal},
      {MustPrefix("224.0.0.0/4"), kMulticast},
      {MustPrefix("ff00::/8"), kMulticast},
      {MustPrefix("240.0.0.0/4"), kReserved},
  };
  return kRules;
}

l10n::Result<void> Check(const Policy* policy, const network::Address& address) {
  if (policy == nullptr) return {};
  network::Address shown = address.WithoutZone().Unmap();
  std::vector<network::Address> candidates = {shown};
  if (shown.Is6()) {
    if (auto embedded = EmbeddedIpv4(shown)) candidates.push_back(*embedded);
  }
  for (const auto& candidate : candidates) {
    if (!candidate.Valid()) continue;
    for (const auto& allowed : policy->allow_networks_) {
      if (allowed.Contains(candidate)) return {};
    }
    for (const auto& rule : Policy::DefaultRules()) {
      // The error names the normalized outer address, not the embedded one that matched.
      if (rule.prefix.Contains(candidate)) return std::unexpected(Denied(shown, rule.reason));
    }
  }
  return {};
}

bool HostAllowed(const Policy* policy, std::string_view host) {
  if (policy == nullptr) return true;
  // Lower case and the loss of one final dot make "API.EXAMPLE.COM." equal to "api.example.com".
  // Patterns are compared as stored, so they must already have that form.
  std::string name = base::utf8::ToLower(host);
  if (name.ends_with('.')) name.pop_back();
  for (const auto& pattern : policy->allow_hosts_) {
    if (pattern.starts_with('*')) {
      // Only the star is removed, so "*.corp.example" needs the suffix ".corp.example":
      // "x.corp.example" matches and "corp.example" does not. A lone "*" leaves an empty suffix,
      // which matches every host.
      if (name.ends_with(std::string_view(pattern).substr(1))) return true;
    } else if (pattern == name) {
      return true;
    }
  }
  return false;
}

l10n::Result<void> Control(const Policy* policy, std::string_view address) {
  if (policy == nullptr) return {};
  auto split = network::SplitHostPort(address);
  std::optional<network::Address> ip;
  if (split) ip = network::Address::Parse(split->host);
  // Text without a port, or with a host name where the IP belongs, is refused with an error that
  // wraps the cause.
  if (!ip) {
    l10n::Error cause = split
                            ? l10n::Error::Plain("ParseAddr(" + base::utf8::Sanitize(split->host) +
                                                 "): unable to parse IP")
                            : split.error();
    return std::unexpected(l10n::Error::Wrap(cause, "platform.egress.error.unexpected-address",
                                             {{"address", std::string(address)}}));
  }
  return Check(policy, *ip);
}

network::Dialer Dialer(std::shared_ptr<const Policy> policy, network::Dialer dialer,
                       std::string_view host) {
  if (policy == nullptr || HostAllowed(policy.get(), host)) return dialer;
  network::Dialer guarded = dialer;
  // The copy above must come before this move, or the guarded dialer would be copied from one
  // whose hook was already taken.
  guarded.control = [policy, previous = std::move(dialer.control)](
                        std::string_view network, std::string_view address) -> l10n::Result<void> {
    if (auto allowed = Control(policy.get(), address); !allowed) return allowed;
    if (previous) return previous(network, address);
    return {};
  };
  return guarded;
}

network::DialFunc DialContext(std::shared_ptr<const Policy> policy, network::Dialer dialer) {
  if (policy == nullptr) {
    return [dialer = std::move(dialer)](std::stop_token stop, std::string_view network,
                                        std::string_view address) {
      return dialer.Dial(stop, network, address);
    };
  }
  return [policy, dialer = std::move(dialer)](std::stop_token stop, std::string_view network,
                                              std::string_view address) {
    // The guard is chosen anew for each call because the host can differ from one address to the
    // next.
    return Dialer(policy, dialer, network::HostOf(address)).Dial(stop, network, address);
  };
}

}  // namespace dravo::egress
