#pragma once

// Byte-rate throttling of one direction of one request: a pacer that moves at most a tenth of a
// second's worth of data per step and never bursts to make up lost time, and the response
// writer and body reader that pace through it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "chaosnet/wait.h"
#include "httpserver/body_source.h"
#include "httpserver/response_writer.h"

namespace dravo::chaosnet {

using httpserver::BodySource;
using httpserver::ResponseWriter;

inline constexpr std::int64_t kMinChunk = 512;
inline constexpr std::int64_t kMaxChunk = 32768;

// Kilobytes per second in bytes per second.
constexpr std::int64_t Rate(std::int64_t kilobytes_per_second) {
  return kilobytes_per_second * 1024;
}
// A tenth of the rate, held between 512 and 32,768 bytes.
std::int64_t ChunkFor(std::int64_t bytes_per_second);
// The time `bytes` take at `rate`, rounded up to the nanosecond.
std::chrono::nanoseconds Span(std::int64_t bytes, std::int64_t rate);

// Not shared between requests or threads: one limiter serves one direction of one request.
class Limiter {
 public:
  using Clock = std::chrono::steady_clock;

  // A rate below 1 byte per second counts as 1.
  Limiter(std::int64_t bytes_per_second, SleepFunc sleep,
          std::function<Clock::time_point()> now = &Clock::now);

  // Pays for `bytes` moved outside the throttled reader and writer, a chunk at a time.
  Task<l10n::Result<void>> Spend(std::int64_t bytes);
  // Pays for `bytes` about to move or just moved: waits until they are due. A transfer more
  // than one chunk behind its schedule slides the schedule instead, keeping one chunk of credit.
  Task<l10n::Result<void>> Pace(std::int64_t bytes);

  std::int64_t rate() const { return rate_; }
  std::int64_t chunk() const { return chunk_; }

 private:
  std::int64_t rate_;
  std::int64_t chunk_;
  std::function<Clock::time_point()> now_;
  SleepFunc sleep_;
  Clock::time_point start_{};
  std::int64_t sent_ = 0;
  bool started_ = false;
};

// A limiter at `kilobytes_per_second` whose waits end with the request or the server's stop.
Limiter Limit(RequestContext& request, std::stop_token stop, std::int64_t kilobytes_per_second);

// Writes in paced pieces of at most one chunk, each flushed so that it leaves at once. The head
// and the header map are those of the wrapped writer.
class ThrottledWriter final : public ResponseWriter {
 public:
  ThrottledWriter(ResponseWriter& inner, Limiter limiter)
      : inner_(inner), limiter_(std::move(limiter)) {}

  traffic::Header& header() override { return inner_.header(); }
  traffic::Header& trailers() override { return inner_.trailers(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  Task<l10n::Result<void>> Write(std::string_view data) override;
  Task<l10n::Result<void>> Flush() override { return inner_.Flush(); }
  Task<l10n::Result<void>> Finish(std::string_view data) override;
  Task<void> Abort() override { return inner_.Abort(); }
  bool wrote_header() const override { return inner_.wrote_header(); }
  bool finished() const override { return inner_.finished(); }
  int status() const override { return inner_.status(); }

  ResponseWriter& Unwrap() { return inner_; }
  // Body bytes written through this writer.
  std::int64_t written() const { return written_; }

 private:
  ResponseWriter& inner_;
  Limiter limiter_;
  std::int64_t written_ = 0;
};

// Reads at most one chunk per call and pays for what came.
class ThrottledReader final : public BodySource {
 public:
  ThrottledReader(BodySource& inner, Limiter limiter)
      : inner_(inner), limiter_(std::move(limiter)) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override;
  bool Ended() const override { return inner_.Ended(); }
  const traffic::Header* Trailers() const override { return inner_.Trailers(); }
  void Close() override { inner_.Close(); }
  void Interrupt() override { inner_.Interrupt(); }

 private:
  BodySource& inner_;
  Limiter limiter_;
};

}  // namespace dravo::chaosnet
