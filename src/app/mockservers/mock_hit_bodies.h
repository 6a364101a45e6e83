#pragma once

// The response bodies the mock hit journal keeps: text-like bodies only, each distinct body once
// (found by its SHA-256) with a count of the responses that point to it, and a byte budget that
// evicts the bodies of the oldest hits first. Prepare may run at any time on any thread; every
// other method needs the journal's lock.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "domain/traffic/header.h"
#include "domain/traffic/term.h"
#include "domain/traffic/vocabulary.h"

namespace dravo::mockserver {
struct HitResponse;
}

namespace dravo::app {

// Why a hit's response body is not there; empty when it is.
using MockBodyMissing = traffic::Term<struct MockBodyMissingTag>;
inline const MockBodyMissing kBodyNotKept{"not-kept"};
inline const MockBodyMissing kBodyEvicted{"evicted"};

// The largest body the engine copies into a hit (its keep limit); larger ones are not kept.
inline constexpr std::int64_t kMockHitBodyKeepLimit = 1'048'576;
// The bytes of distinct bodies the journal keeps in all.
inline constexpr std::int64_t kMockHitBodiesLimit = 16'777'216;

using BodyDigest = std::array<unsigned char, 32>;

// One distinct body; `data` never changes once kept.
struct KeptBody {
  BodyDigest sum{};
  std::shared_ptr<const std::string> data{};
  std::int64_t refs = 0;
};

// A hit's response as the journal keeps it.
struct KeptResponse {
  traffic::Header header{};
  std::int64_t size = 0;
  traffic::Kind kind{};
  std::string media_type{};  // the essence
  std::shared_ptr<KeptBody> body{};
  MockBodyMissing missing{};
};

// A reported response made ready outside the journal's lock: the kept response without its body
// and, for a body worth keeping, the body's digest and bytes (shared with the report, which
// sent them).
struct PreparedResponse {
  std::shared_ptr<KeptResponse> response{};
  std::optional<BodyDigest> sum{};
  std::shared_ptr<const std::string> bytes{};
  bool recent = false;  // the digest came from a body kept lately
};

class MockHitBodies {
 public:
  // The media type of the report and, for a text-like body within the per-hit limit, its digest.
  // The kept response takes the report's header.
  PreparedResponse Prepare(mockserver::HitResponse report) const;
  // Gives the prepared response its body, shared with an equal body kept before.
  void Keep(const PreparedResponse& prepared);
  // Lets go of the response's body; the body goes when no other response holds it.
  void Release(KeptResponse& response);
  // Releases the response's body and marks it evicted.
  void Evict(KeptResponse& response);

  bool OverLimit() const { return total_ > kMockHitBodiesLimit; }
  std::int64_t Total() const { return total_; }
  std::size_t Count() const { return by_sum_.size(); }

 private:
  std::shared_ptr<KeptBody> Add(const BodyDigest& sum,
                                const std::shared_ptr<const std::string>& bytes, bool recent);
  // A body kept lately with the same bytes, found without hashing them: a mock answers the same
  // file again and again, and comparing costs a fraction of a digest.
  std::shared_ptr<const KeptBody> Recent(std::string_view bytes) const;
  void Remember(const std::shared_ptr<KeptBody>& body);

  std::map<BodyDigest, std::shared_ptr<KeptBody>> by_sum_;
  std::int64_t total_ = 0;

  static constexpr std::size_t kRecent = 8;
  mutable std::mutex recent_mu_;
  // Not owning: a body released from the map goes at once.
  std::array<std::weak_ptr<const KeptBody>, kRecent> recent_{};
  std::size_t next_recent_ = 0;
};

}  // namespace dravo::app
