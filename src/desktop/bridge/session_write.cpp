// The ordered writing of one page's replies and events.

#include "desktop/bridge/server.h"

namespace dravo::bridge {

Task<> Session::Write() {
  while (!closed_) {
    if (out_.empty()) {
      nudge_.expires_at(asio::steady_timer::time_point::max());
      co_await nudge_.async_wait(kUse);
      continue;
    }
    std::string message = std::move(out_.front());
    out_.pop_front();
    queued_ -= message.size();
    auto [ec, n] = co_await ws_.async_write(asio::buffer(message), kUse);
    if (ec) {
      Close();
      break;
    }
  }
}

}  // namespace dravo::bridge
