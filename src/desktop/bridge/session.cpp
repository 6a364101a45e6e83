// The WebSocket session of one page: the upgrade, the reading of its messages and the ordered
// writing of replies and events.

#include "desktop/bridge/server.h"
#include "platform/logging/spawn.h"

namespace dravo::bridge {

Task<> Session::Run(http::request<http::string_body> request) {
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxMessage);
  auto [ec] = co_await ws_.async_accept(request, kUse);
  if (ec) co_return;
  ws_.text(true);
  bridge_.sessions.insert(this);
  logging::Spawn(ws_.get_executor(), [self = shared_from_this()] { return self->Write(); });
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_ec, n] = co_await ws_.async_read(buffer, kUse);
    if (read_ec) break;
    if (ws_.got_text()) Handle(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
  }
  Close();
}

void Session::Send(std::string message) {
  if (closed_) return;
  if (queued_ + message.size() > kMaxQueued) {
    Close();
    return;
  }
  queued_ += message.size();
  out_.push_back(std::move(message));
  nudge_.cancel();
}

void Session::Finish(const std::string& id, const std::stop_source& stop, std::string message) {
  auto it = pending_.find(id);
  if (it == pending_.end() || it->second != stop) return;
  pending_.erase(it);
  Send(std::move(message));
}

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  for (auto& [id, stop] : pending_) stop.request_stop();
  pending_.clear();
  out_.clear();
  nudge_.cancel();
  bridge_.sessions.erase(this);
  beast::error_code ignored;
  auto& socket = beast::get_lowest_layer(ws_).socket();
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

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
