/*
 * Keeps staged archives in a mutex-guarded map from random token to stage. Put makes room before
 * it inserts, Get checks owner, workspace opening and time before it copies a stage out, and Drop
 * removes one for its owner. Expired stages are erased only by the next Put, so Get has to test
 * the time itself.
 */
#include "app/monitoring/archives/archive_stages.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace dravo::app {

const l10n::Error kArchiveStageExpired =
    l10n::Error::Sentinel("core.monitoring-archive.error.expired");

namespace {

// Sixteen random bytes become 32 hex digits, the high half of each byte first: 0xa7 gives "a7".
// RAND_bytes reports success only as 1, and any other result fails the staging instead of giving a
// guessable token.
l10n::Result<std::string> NewToken() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return std::unexpected(l10n::Error::Plain("no secure random bytes"));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  return token;
}

// Neither pointer ordering before the other means both share one control block. This works on an
// expired weak pointer without locking it, but two empty pointers also match, which is why Get
// refuses a null session first.
bool SameOwner(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

l10n::Result<std::string> ArchiveStages::Put(base::Time now, ArchiveStage stage) {
  auto token = NewToken();
  if (!token) return token;
  std::lock_guard lock(mu_);
  std::erase_if(items_, [now](const auto& item) { return item.second.expires <= now; });
  // The loop stops at three stages, so the insertion below brings the table to four at most.
  while (items_.size() >= kMaxArchiveStages) {
    const auto earliest = std::min_element(items_.begin(), items_.end(), [](auto& a, auto& b) {
      return a.second.staged < b.second.staged;
    });
    items_.erase(earliest);
  }
  items_.insert_or_assign(*token, std::move(stage));
  return token;
}

l10n::Result<ArchiveStage> ArchiveStages::Get(std::string_view owner, std::string_view token,
                                              const std::shared_ptr<const void>& session,
                                              base::Time now) const {
  std::lock_guard lock(mu_);
  const auto found = items_.find(token);
  if (found == items_.end()) return std::unexpected(kArchiveStageExpired);
  const ArchiveStage& stage = found->second;
  // Each mismatch gives the same error as an unknown token, so a caller cannot tell a foreign
  // stage from an expired one. A stage is already over at the exact expiry time, as in Put.
  if (stage.owner != owner || !session || !SameOwner(stage.session, session) ||
      now >= stage.expires) {
    return std::unexpected(kArchiveStageExpired);
  }
  return stage;
}

void ArchiveStages::Drop(std::string_view owner, std::string_view token) {
  std::lock_guard lock(mu_);
  const auto found = items_.find(token);
  if (found != items_.end() && found->second.owner == owner) items_.erase(found);
}

}  // namespace dravo::app
