/*
 * Turns a path into a random token and back, keeping the pairs in a map under a mutex until they
 * expire. Grant draws the token, sweeps out expired entries and stores the path; Resolve looks a
 * token up and leaves it in place. Both take the time from the same clock, which the constructor
 * can replace.
 */
#include "api/file_grants.h"

#include <sys/random.h>

#include <cerrno>

namespace dravo::api {

const l10n::Error kNotChosen = l10n::Error::Sentinel("api.file-grants.error.not-chosen");

namespace {

// 16 bytes from the kernel's cryptographic source as 32 lower-case hexadecimal digits.
l10n::Result<std::string> RandomHex() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from the first unfilled byte.
  while (filled < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(l10n::Error::Os("getrandom", "", errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

}  // namespace

FileGrants::FileGrants(Clock clock) : clock_(std::move(clock)) {}

FileGrants& FileGrants::Shared() {
  // Never deleted, so the grants stay usable while other static objects are destroyed at exit.
  static auto* grants = new FileGrants();
  return *grants;
}

// Calling an empty std::function would throw, hence the fallback to the real time.
base::Time FileGrants::Now() const { return clock_ ? clock_() : base::Now(); }

l10n::Result<std::string> FileGrants::Grant(std::string path) {
  auto random = RandomHex();
  if (!random) return std::unexpected(random.error());
  std::string token = "chosen:" + *random;
  const base::Time now = Now();
  std::lock_guard lock(mu_);
  std::erase_if(grants_, [&](const auto& entry) { return entry.second.expires < now; });
  grants_.insert_or_assign(token, Entry{std::move(path), now + kLifetime});
  return token;
}

l10n::Result<std::string> FileGrants::Resolve(std::string_view token) const {
  const base::Time now = Now();
  std::lock_guard lock(mu_);
  auto it = grants_.find(token);
  // The check is needed because only Grant removes expired entries. At the exact instant of expiry
  // a grant still resolves.
  if (it == grants_.end() || it->second.expires < now) return std::unexpected(kNotChosen);
  return it->second.path;
}

}  // namespace dravo::api
