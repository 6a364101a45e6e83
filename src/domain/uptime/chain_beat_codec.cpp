#include "domain/uptime/chain_beat.h"

namespace dravo::uptime {
namespace {

using Duration = std::chrono::nanoseconds;

constexpr std::int64_t kUnitNs = 100'000;  // 0.1 ms

void PutVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

std::uint64_t Units(Duration d) {
  std::int64_t units = d.count() / kUnitNs;
  return units < 0 ? 0 : static_cast<std::uint64_t>(units);
}

std::uint64_t ZigZag(std::int64_t n) {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}

std::int64_t UnZigZag(std::uint64_t u) {
  return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

// Reads varints until the first failure; every read after it yields 0.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t Unsigned() {
    if (failed_) return 0;
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (at_ >= bytes_.size()) break;
      auto byte = static_cast<std::uint8_t>(bytes_[at_++]);
      // The tenth byte may carry only the top bit of a 64-bit value.
      if (shift == 63 && byte > 1) break;
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    failed_ = true;
    return 0;
  }
  std::int64_t Signed() { return UnZigZag(Unsigned()); }
  Duration Length() {
    std::uint64_t units = Unsigned();
    // Units beyond what nanoseconds hold are no duration this encoder wrote.
    if (units > static_cast<std::uint64_t>(INT64_MAX / kUnitNs)) failed_ = true;
    return failed_ ? Duration{} : Duration(static_cast<std::int64_t>(units) * kUnitNs);
  }
  bool failed() const { return failed_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

std::string ChainBeat::Encode() const {
  std::string out;
  out.reserve(4 + 2 * steps.size());
  auto low3 = [](AuthOutcome o) { return static_cast<std::uint64_t>(o) & 7; };
  PutVarint(out, low3(auth) | (low3(renewal) << 3));
  PutVarint(out, ZigZag(break_at));
  PutVarint(out, Units(auth_total));
  PutVarint(out, steps.size());
  for (Duration step : steps) PutVarint(out, Units(step));
  return out;
}

std::optional<ChainBeat> DecodeChainBeat(std::string_view bytes) {
  Reader r(bytes);
  ChainBeat beat;
  std::uint64_t head = r.Unsigned();
  beat.auth = static_cast<AuthOutcome>(head & 7);
  beat.renewal = static_cast<AuthOutcome>((head >> 3) & 7);
  beat.break_at = r.Signed();
  beat.auth_total = r.Length();
  std::uint64_t count = r.Unsigned();
  if (r.failed() || count > kMaxDecodedSteps) return std::nullopt;
  beat.steps.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) beat.steps.push_back(r.Length());
  if (r.failed() || beat.break_at < -1 ||
      beat.break_at > static_cast<std::int64_t>(kMaxDecodedSteps)) {
    return std::nullopt;
  }
  return beat;
}

}  // namespace dravo::uptime
