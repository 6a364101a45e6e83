#pragma once

// The response bodies the mock hit journal keeps: text-like bodies only, each distinct body once
// (found by its SHA-256) with a count of the responses that point to it, and a byte budget that
// evicts the bodies of the oldest hits first. Not safe for concurrent use: the journal's lock
// guards it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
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

// What Keep needs of a reported response, worked out without the journal's lock: the media
// type and, for a body worth keeping, its digest.
struct PreparedResponse {
  const mockserver::HitResponse* report = nullptr;
  traffic::Kind kind{};
  std::string media_type{};
  std::optional<BodyDigest> sum{};  // set when the body is to be kept
};
PreparedResponse PrepareResponse(const mockserver::HitResponse& report);

class MockHitBodies {
 public:
  // The kept response of a prepared report, its body shared with equal bodies kept before.
  std::shared_ptr<KeptResponse> Keep(const PreparedResponse& prepared);
  // Lets go of the response's body; the body goes when no other response holds it.
  void Release(KeptResponse& response);
  // Releases the response's body and marks it evicted.
  void Evict(KeptResponse& response);

  bool OverLimit() const { return total_ > kMockHitBodiesLimit; }
  std::int64_t Total() const { return total_; }
  std::size_t Count() const { return by_sum_.size(); }

 private:
  std::shared_ptr<KeptBody> Add(const BodyDigest& sum, std::string_view bytes);

  std::map<BodyDigest, std::shared_ptr<KeptBody>> by_sum_;
  std::int64_t total_ = 0;
};

}  // namespace dravo::app
