// The upgrade of a page's connection to a WebSocket.

#include "desktop/bridge/server.h"

namespace dravo::bridge {

Task<bool> Session::Accept(http::request<http::string_body> request) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxMessage);
  auto [ec] = co_await ws_.async_accept(request, kUse);
  if (ec) co_return false;
  ws_.text(true);
  co_return true;
}

}  // namespace dravo::bridge
