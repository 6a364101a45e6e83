#include "chaosnet/effects.h"

#include <array>

#include "chaosnet/limiter.h"
#include "httpserver/http1.h"

namespace dravo::chaosnet {

Task<WaitEnd> Network::Wait(RequestContext& request, std::stop_token stop,
                            std::chrono::nanoseconds duration) {
  return WaitFor(request, std::move(stop), duration);
}

Task<void> Network::Drop(ResponseWriter& writer, bool flush) { co_await Abort(writer, flush); }

Task<bool> Network::Cut(ResponseWriter& writer, BodySource& body) {
  auto length = httpserver::ContentLength(writer.header());
  if (!length || *length <= 0) co_return false;
  co_await CopyAtMost(writer, body, *length / 2);
  co_await Abort(writer, true);
  co_return true;
}

std::unique_ptr<BodySource> Network::ThrottleUpload(BodySource& body, RequestContext& request,
                                                    std::stop_token stop, const Speed& speed) {
  if (speed.bytes_per_second <= 0) return nullptr;
  return std::make_unique<ThrottledReader>(
      body, Limiter(speed.bytes_per_second, Sleep(request, std::move(stop))));
}

std::unique_ptr<ResponseWriter> Network::ThrottleDownload(ResponseWriter& writer,
                                                          RequestContext& request,
                                                          std::stop_token stop,
                                                          const Speed& speed) {
  if (speed.bytes_per_second <= 0) return nullptr;
  return std::make_unique<ThrottledWriter>(
      writer, Limiter(speed.bytes_per_second, Sleep(request, std::move(stop))));
}

Task<WaitEnd> Inert::Wait(RequestContext&, std::stop_token, std::chrono::nanoseconds) {
  co_return WaitEnd::kPassed;
}

Task<void> Inert::Drop(ResponseWriter& writer, bool flush) { co_await Abort(writer, flush); }

Task<bool> Inert::Cut(ResponseWriter&, BodySource&) { co_return false; }

std::unique_ptr<BodySource> Inert::ThrottleUpload(BodySource&, RequestContext&, std::stop_token,
                                                  const Speed&) {
  return nullptr;
}

std::unique_ptr<ResponseWriter> Inert::ThrottleDownload(ResponseWriter&, RequestContext&,
                                                        std::stop_token, const Speed&) {
  return nullptr;
}

Task<void> Abort(ResponseWriter& writer, bool flush) {
  if (flush) co_await writer.Flush();
  co_await writer.Abort();
}

Task<std::int64_t> CopyAtMost(ResponseWriter& writer, BodySource& body, std::int64_t limit) {
  std::array<char, 32 * 1024> buffer;
  std::int64_t copied = 0;
  while (copied < limit) {
    std::size_t room = static_cast<std::size_t>(
        std::min<std::int64_t>(limit - copied, static_cast<std::int64_t>(buffer.size())));
    auto got = co_await body.Read(std::span(buffer.data(), room));
    if (!got || *got == 0) break;
    if (!co_await writer.Write(std::string_view(buffer.data(), *got))) break;
    copied += static_cast<std::int64_t>(*got);
  }
  co_return copied;
}

}  // namespace dravo::chaosnet
