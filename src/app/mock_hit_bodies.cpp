#include "app/mock_hit_bodies.h"

#include <openssl/evp.h>

#include <utility>

#include "domain/traffic/body.h"
#include "mockserver/server.h"

namespace dravo::app {

namespace {

// The kinds whose bytes are worth showing again.
bool Keepable(const traffic::Kind& kind) {
  return kind == traffic::kKindJSON || kind == traffic::kKindForm || kind == traffic::kKindText ||
         kind == traffic::kKindHTML || kind == traffic::kKindXML;
}

BodyDigest Digest(std::string_view bytes) {
  BodyDigest sum{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), sum.data(), &size, EVP_sha256(), nullptr);
  return sum;
}

}  // namespace

PreparedResponse PrepareResponse(const mockserver::HitResponse& report) {
  PreparedResponse out{.report = &report};
  const std::string_view bytes = report.body ? std::string_view(*report.body) : std::string_view();
  auto media = traffic::DetectMediaType(report.header.ContentType(), bytes);
  out.media_type = std::move(media.essence);
  out.kind = report.size == 0 ? traffic::kKindEmpty : std::move(media.kind);
  // The engine keeps only bodies within its limit; the same bound here keeps every kept body
  // within it whatever the engine was told.
  if (report.size > 0 && report.body && std::ssize(*report.body) <= kMockHitBodyKeepLimit &&
      Keepable(out.kind)) {
    out.sum = Digest(bytes);
  }
  return out;
}

std::shared_ptr<KeptResponse> MockHitBodies::Keep(const PreparedResponse& prepared) {
  if (prepared.report == nullptr) return nullptr;
  const auto& report = *prepared.report;
  auto kept = std::make_shared<KeptResponse>(KeptResponse{.header = report.header,
                                                          .size = report.size,
                                                          .kind = prepared.kind,
                                                          .media_type = prepared.media_type});
  if (report.size == 0) return kept;
  if (prepared.sum) {
    kept->body = Add(*prepared.sum, *report.body);
  } else {
    kept->missing = kBodyNotKept;
  }
  return kept;
}

std::shared_ptr<KeptBody> MockHitBodies::Add(const BodyDigest& sum, std::string_view bytes) {
  auto& slot = by_sum_[sum];
  if (!slot) {
    slot = std::make_shared<KeptBody>(
        KeptBody{.sum = sum, .data = std::make_shared<const std::string>(bytes)});
    total_ += std::ssize(bytes);
  }
  ++slot->refs;
  return slot;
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
