#include "chaosnet/limiter.h"

#include <algorithm>

namespace dravo::chaosnet {

std::int64_t ChunkFor(std::int64_t bytes_per_second) {
  return std::clamp<std::int64_t>(bytes_per_second / 10, kMinChunk, kMaxChunk);
}

std::chrono::nanoseconds Span(std::int64_t bytes, std::int64_t rate) {
  std::int64_t q = bytes / rate;
  std::int64_t r = bytes % rate;
  // r < rate, so r × 10^9 stays within 64 bits for every rate below about 9.2 GB/s.
  std::int64_t nanos = (r * 1'000'000'000 + rate - 1) / rate;
  return std::chrono::seconds(q) + std::chrono::nanoseconds(nanos);
}

Limiter::Limiter(std::int64_t bytes_per_second, SleepFunc sleep,
                 std::function<Clock::time_point()> now)
    : rate_(std::max<std::int64_t>(bytes_per_second, 1)),
      chunk_(ChunkFor(rate_)),
      now_(std::move(now)),
      sleep_(std::move(sleep)) {}

Task<l10n::Result<void>> Limiter::Pace(std::int64_t bytes) {
  Clock::time_point t = now_();
  if (!started_) {
    start_ = t;
    started_ = true;
  }
  sent_ += bytes;
  Clock::time_point due = start_ + Span(sent_, rate_);
  auto lag = (t - due) - Span(chunk_, rate_);
  if (lag > Clock::duration::zero()) {
    // Behind by more than a chunk (the peer was slow): the lost time is not made up.
    start_ += lag;
    co_return l10n::Result<void>{};
  }
  if (due > t) co_return co_await sleep_(due - t);
  co_return l10n::Result<void>{};
}

Task<l10n::Result<void>> Limiter::Spend(std::int64_t bytes) {
  while (bytes > 0) {
    std::int64_t n = std::min(chunk_, bytes);
    if (auto paid = co_await Pace(n); !paid) co_return paid;
    bytes -= n;
  }
  co_return l10n::Result<void>{};
}

Limiter Limit(RequestContext& request, std::stop_token stop, std::int64_t kilobytes_per_second) {
  return Limiter(Rate(kilobytes_per_second), Sleep(request, std::move(stop)));
}

Task<l10n::Result<void>> ThrottledWriter::Write(std::string_view data) {
  while (!data.empty()) {
    std::size_t n = std::min<std::size_t>(data.size(), static_cast<std::size_t>(limiter_.chunk()));
    if (auto paid = co_await limiter_.Pace(static_cast<std::int64_t>(n)); !paid) co_return paid;
    if (auto wrote = co_await inner_.Write(data.substr(0, n)); !wrote) co_return wrote;
    if (auto flushed = co_await inner_.Flush(); !flushed) co_return flushed;
    written_ += static_cast<std::int64_t>(n);
    data.remove_prefix(n);
  }
  co_return l10n::Result<void>{};
}

Task<l10n::Result<void>> ThrottledWriter::Finish(std::string_view data) {
  if (auto wrote = co_await Write(data); !wrote) co_return wrote;
  co_return co_await inner_.Finish({});
}

Task<l10n::Result<std::size_t>> ThrottledReader::Read(std::span<char> buffer) {
  std::size_t room =
      std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(limiter_.chunk()));
  auto got = co_await inner_.Read(buffer.first(room));
  if (got && *got > 0) {
    if (auto paid = co_await limiter_.Pace(static_cast<std::int64_t>(*got)); !paid) {
      co_return std::unexpected(paid.error());
    }
  }
  co_return got;
}

}  // namespace dravo::chaosnet
