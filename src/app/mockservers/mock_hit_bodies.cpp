#include "app/mockservers/mock_hit_bodies.h"

#include <openssl/evp.h>

#include <utility>

#include "domain/traffic/body.h"
#include "mockserver/server.h"
#include "platform/capture/body.h"

namespace dravo::app {

namespace {

// The kinds whose bytes are worth showing again.
bool Keepable(const traffic::Kind& kind) {
  return kind == traffic::kKindJSON || kind == traffic::kKindForm || kind == traffic::kKindText ||
         kind == traffic::kKindHTML || kind == traffic::kKindXML;
}

// None when hashing failed: such a body is not kept rather than mistaken for another.
std::optional<BodyDigest> Digest(std::string_view bytes) {
  // Fetched once: looking the algorithm up again for every hit costs more than hashing a small
  // body. Kept for the life of the process.
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  const EVP_MD* sha256 = fetched != nullptr ? fetched : EVP_sha256();
  BodyDigest sum{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), sum.data(), &size, sha256, nullptr) != 1 ||
      size != sum.size()) {
    return std::nullopt;
  }
  return sum;
}

}  // namespace

PreparedResponse MockHitBodies::Prepare(mockserver::HitResponse report) const {
  const std::string_view bytes = report.body ? std::string_view(*report.body) : std::string_view();
  // The head decides, as for recorded traffic; a whole 1 MiB body would be scanned per hit.
  auto media =
      traffic::DetectMediaType(report.header.ContentType(), bytes.substr(0, capture::kSampleSize));
  auto kept = std::make_shared<KeptResponse>(
      KeptResponse{.header = std::move(report.header),
                   .size = report.size,
                   .kind = report.size == 0 ? traffic::kKindEmpty : std::move(media.kind),
                   .media_type = std::move(media.essence)});
  PreparedResponse out{.response = kept};
  if (report.size == 0) return out;
  // The engine keeps only bodies within its limit; the same bound here keeps every kept body
  // within it whatever the engine was told.
  if (report.body && std::ssize(*report.body) <= kMockHitBodyKeepLimit && Keepable(kept->kind)) {
    if (auto same = Recent(bytes)) {
      out.sum = same->sum;
      out.recent = true;
    } else {
      out.sum = Digest(bytes);
    }
    out.bytes = report.body;
  }
  if (!out.sum) kept->missing = kBodyNotKept;
  return out;
}

void MockHitBodies::Keep(const PreparedResponse& prepared) {
  if (prepared.sum) {
    prepared.response->body = Add(*prepared.sum, prepared.bytes, prepared.recent);
  }
}

std::shared_ptr<KeptBody> MockHitBodies::Add(const BodyDigest& sum,
                                             const std::shared_ptr<const std::string>& bytes,
                                             bool recent) {
  auto& slot = by_sum_[sum];
  if (!slot) {
    slot = std::make_shared<KeptBody>(KeptBody{.sum = sum, .data = bytes});
    total_ += std::ssize(*bytes);
    recent = false;
  }
  ++slot->refs;
  if (!recent) Remember(slot);
  return slot;
}

std::shared_ptr<const KeptBody> MockHitBodies::Recent(std::string_view bytes) const {
  std::array<std::shared_ptr<const KeptBody>, kRecent> candidates;
  std::size_t count = 0;
  {
    std::lock_guard lock(recent_mu_);
    for (const auto& weak : recent_) {
      auto body = weak.lock();
      if (body && body->data->size() == bytes.size()) candidates[count++] = std::move(body);
    }
  }
  // Compared outside the lock: the bytes of a kept body never change.
  for (std::size_t i = 0; i < count; ++i) {
    if (*candidates[i]->data == bytes) return std::move(candidates[i]);
  }
  return nullptr;
}

void MockHitBodies::Remember(const std::shared_ptr<KeptBody>& body) {
  std::lock_guard lock(recent_mu_);
  for (const auto& weak : recent_) {
    if (!weak.owner_before(body) && !body.owner_before(weak) && !weak.expired()) return;
  }
  recent_[next_recent_] = body;
  next_recent_ = (next_recent_ + 1) % kRecent;
}

void MockHitBodies::Release(KeptResponse& response) {
  auto body = std::exchange(response.body, nullptr);
  if (!body || --body->refs > 0) return;
  total_ -= std::ssize(*body->data);
  by_sum_.erase(body->sum);
}

void MockHitBodies::Evict(KeptResponse& response) {
  if (!response.body) return;
  Release(response);
  response.missing = kBodyEvicted;
}

}  // namespace dravo::app
