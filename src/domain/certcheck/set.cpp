#include "domain/certcheck/set.h"

#include <set>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/certcheck/errors.h"

namespace dravo::certcheck {
namespace {

l10n::Result<void> ValidateTitle(std::string_view name, const l10n::Error& empty,
                                 const l10n::Error& long_name) {
  const std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(empty);
  if (base::utf8::Count(trimmed) > kMaxNameLength) return std::unexpected(long_name);
  return {};
}

l10n::Result<void> ValidateSet(const Set& set, bool platforms) {
  if (auto named = ValidateTitle(set.name, kSetNameEmpty, kSetNameLong); !named) return named;
  if (platforms && set.min_android_api == 0 && set.min_ios.empty()) {
    return std::unexpected(kNoPlatforms);
  }
  if (set.schedule) {
    if (auto scheduled = Validate(*set.schedule); !scheduled) return scheduled;
  }
  if (set.hosts.size() > kMaxHosts) return std::unexpected(kTooManyHosts);
  for (std::size_t i = 0; i < set.hosts.size(); ++i) {
    if (auto valid = Validate(set.hosts[i]); !valid) {
      return std::unexpected(HostError(i + 1, valid.error()));
    }
  }
  return {};
}

}  // namespace

Set Normalize(Set set) {
  set.name = std::string(base::TrimSpace(set.name));
  set.description = std::string(base::TrimSpace(set.description));
  set.min_ios = std::string(base::TrimSpace(set.min_ios));
  if (set.expiry_warn_days <= 0) set.expiry_warn_days = kDefaultExpiryWarnDays;
  if (set.expiry_warn_days > kMaxExpiryWarnDays) set.expiry_warn_days = kMaxExpiryWarnDays;
  if (set.schedule) set.schedule = Normalize(*set.schedule);
  std::vector<Host> hosts;
  hosts.reserve(set.hosts.size());
  std::set<std::string> seen;
  for (Host& given : set.hosts) {
    Host host = Normalize(std::move(given));
    if (host.host.empty()) continue;
    if (!seen.insert(Address(host)).second) continue;
    hosts.push_back(std::move(host));
  }
  set.hosts = std::move(hosts);
  if (set.min_android_api < 0) set.min_android_api = 0;
  return set;
}

l10n::Result<void> Validate(const Set& set) { return ValidateSet(set, true); }

l10n::Result<void> ValidateCarried(const Set& set) { return ValidateSet(set, false); }

l10n::Result<void> ValidateFolderName(std::string_view name) {
  return ValidateTitle(name, kFolderNameEmpty, kFolderNameLong);
}

}  // namespace dravo::certcheck
