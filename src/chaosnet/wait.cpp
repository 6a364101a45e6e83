#include "chaosnet/wait.h"

#include <memory>
#include <optional>

#include "chaosnet/errors.h"
#include "httpserver/net_error.h"

namespace dravo::chaosnet {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the client closed its side of the connection.
constexpr auto kProbeEvery = std::chrono::milliseconds(50);

std::optional<WaitEnd> Ended(RequestContext& request, const std::stop_token& stop) {
  if (stop.stop_requested()) return WaitEnd::kStop;
  if (request.cancelled() || (request.client_gone && request.client_gone())) {
    return stop.stop_requested() ? WaitEnd::kStop : WaitEnd::kClient;
  }
  return std::nullopt;
}

l10n::Result<void> SleepResult(WaitEnd end) {
  switch (end) {
    case WaitEnd::kPassed:
      return {};
    case WaitEnd::kStop:
      return std::unexpected(kStoppedSlowedTransfer);
    case WaitEnd::kClient:
      break;
  }
  return std::unexpected(httpserver::Cancelled());
}

}  // namespace

Task<WaitEnd> WaitFor(RequestContext& request, std::stop_token stop,
                      std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) co_return WaitEnd::kPassed;
  auto deadline = Clock::now() + duration;
  auto executor = co_await httpserver::asio::this_coro::executor;
  auto timer = std::make_shared<httpserver::asio::steady_timer>(executor);
  // Cancellation of the request runs on this loop; a stop comes from any thread.
  auto registration = request.OnCancel([timer] { timer->cancel(); });
  std::stop_callback on_stop(stop, [timer] {
    httpserver::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  });
  while (true) {
    if (auto end = Ended(request, stop)) co_return *end;
    auto now = Clock::now();
    if (now >= deadline) co_return WaitEnd::kPassed;
    Clock::duration slice = deadline - now;
    if (request.client_gone && slice > kProbeEvery) slice = kProbeEvery;
    timer->expires_after(slice);
    co_await timer->async_wait(httpserver::asio::as_tuple(httpserver::asio::use_awaitable));
    auto state = co_await httpserver::asio::this_coro::cancellation_state;
    if (state.cancelled() != httpserver::asio::cancellation_type::none) {
      co_return stop.stop_requested() ? WaitEnd::kStop : WaitEnd::kClient;
    }
  }
}

Task<l10n::Result<void>> Wait(RequestContext& request, std::chrono::nanoseconds duration) {
  WaitEnd end = co_await WaitFor(request, {}, duration);
  co_return SleepResult(end);
}

SleepFunc Sleep(RequestContext& request, std::stop_token stop) {
  return [&request, stop](std::chrono::nanoseconds duration) -> Task<l10n::Result<void>> {
    WaitEnd end = co_await WaitFor(request, stop, duration);
    co_return SleepResult(end);
  };
}

Task<Waited> Latency(RequestContext& request, std::stop_token stop,
                     std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) co_return Waited{};
  auto started = Clock::now();
  WaitEnd end = co_await WaitFor(request, stop, duration);
  auto waited = std::min<std::chrono::nanoseconds>(Clock::now() - started, duration);
  co_return Waited{.time = waited, .result = SleepResult(end)};
}

Task<Held> Hang(RequestContext& request, std::stop_token stop, std::chrono::nanoseconds limit) {
  auto started = Clock::now();
  WaitEnd end = WaitEnd::kPassed;
  if (limit <= std::chrono::nanoseconds::zero()) {
    if (auto ended = Ended(request, stop)) end = *ended;
  } else {
    end = co_await WaitFor(request, stop, limit);
  }
  auto held = std::min<std::chrono::nanoseconds>(Clock::now() - started, limit);
  if (held < std::chrono::nanoseconds::zero()) held = {};
  switch (end) {
    case WaitEnd::kPassed:
      co_return Held{held, traffic::kHangLimit};
    case WaitEnd::kStop:
      co_return Held{held, traffic::kHangStop};
    case WaitEnd::kClient:
      break;
  }
  co_return Held{held, traffic::kHangClient};
}

}  // namespace dravo::chaosnet
