// The WebSocket session of one page: the reading of its messages and its queue of replies and
// events. The upgrade and the writing build in units of their own (session_accept.cpp,
// session_write.cpp): each WebSocket operation is heavy to compile, and apart they build in
// parallel.

#include "desktop/bridge/server.h"
#include "platform/logging/spawn.h"

namespace dravo::bridge {

Task<> Session::Run(http::request<http::string_body> request) {
  if (!co_await Accept(std::move(request))) co_return;
  if (bridge_.sessions.insert(this).second) ++bridge_.connected;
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
  if (bridge_.sessions.erase(this) > 0) --bridge_.connected;
  beast::error_code ignored;
  auto& socket = ws_.next_layer();
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace dravo::bridge
