// The HTTP side of the bridge: requests checked by the access rules, the front end's files, and
// the hand-over of WebSocket upgrades to a session.

#include "desktop/bridge/server.h"

namespace dravo::bridge {
namespace {

// Goes out with HTML responses alone. Scripts must come as files from the page's own origin, so
// one written inline in the page does not run; inline styles do.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

std::string_view Sv(beast::string_view s) { return {s.data(), s.size()}; }

// The extension starts at the last dot and is matched with its case: "app.js.map" gives ".map" and
// so JSON, "LOGO.PNG" the octet-stream default.
std::string_view ContentType(std::string_view name) {
  static const std::map<std::string_view, std::string_view, std::less<>> kTypes = {
      {".css", "text/css; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  };
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    if (auto it = kTypes.find(name.substr(dot)); it != kTypes.end()) return it->second;
  }
  return "application/octet-stream";
}

// The parts of a request the access rules look at; views into `header`.
Request RequestOf(const http::request_header<>& header) {
  Request r;
  // With no Host, or several, r.host stays as constructed instead of taking one of the values.
  if (header.count(http::field::host) == 1) r.host = Sv(header[http::field::host]);
  if (auto it = header.find(http::field::origin); it != header.end()) {
    r.has_origin = true;
    r.origin = Sv(it->value());
  }
  r.target = Sv(header.target());
  r.cookie = Sv(header[http::field::cookie]);
  r.websocket = websocket::is_upgrade(header);
  return r;
}

}  // namespace

// Answers one connection's requests in turn. A break leads to the shutdown at the end; an accepted
// upgrade moves the stream into a Session, so the loop cannot go on and returns at once.
Task<> Bridge::Impl::Serve(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    stream.expires_after(kIdleTimeout);
    // The body's limit depends on the address: a one-time upload takes a file, anything else
    // at most kMaxRequestBody.
    http::request_parser<http::empty_body> head;
    head.header_limit(kMaxHeader);
    // No limit yet: the parser would otherwise compare Content-Length with its default limit while
    // reading the header, before the address is known.
    head.body_limit(boost::none);
    auto [head_ec, head_n] = co_await http::async_read_header(stream, buffer, head, kUse);
    if (head_ec) break;
    if (options.transfers && head.get().target().starts_with(kTransferPrefix)) {
      if (!co_await Transfer(stream, buffer, head, access->Check(RequestOf(head.get())))) break;
      continue;
    }
    // A declared length over the limit ends the connection without a reply. A chunked body
    // declares none, so the parser's own limit stops it during the read.
    if (auto length = head.content_length(); length && *length > kMaxRequestBody) break;
    http::request_parser<http::string_body> parser(std::move(head));
    parser.body_limit(kMaxRequestBody);
    if (!parser.is_done()) {
      auto [ec, n] = co_await http::async_read(stream, buffer, parser, kUse);
      if (ec) break;
    }
    http::request<http::string_body> request = parser.release();

    // r holds views into request, so it is last used before request moves into the session.
    Request r = RequestOf(request);
    Verdict verdict = access->Check(r);

    if (verdict.allowed() && r.websocket && verdict.path == kSocketPath) {
      auto session = std::make_shared<Session>(*this, std::move(stream));
      co_await session->Run(std::move(request));
      co_return;
    }
    auto response = Respond(request, verdict);
    bool keep_alive = response.keep_alive();
    auto [write_ec, written] = co_await http::async_write(stream, response, kUse);
    if (write_ec || !keep_alive) break;
  }
  // Closes the sending side alone: the client can still read what was written and then sees the
  // end.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Decides in a fixed order: refused access, wrong method, no such file, file. The body is a span
// over an asset or a literal, so those bytes must stay until Serve has written them.
http::response<http::span_body<const char>> Bridge::Impl::Respond(
    const http::request<http::string_body>& request, const Verdict& verdict) const {
  http::response<http::span_body<const char>> response;
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");

  // Returns a copy of the shared response, so headers set before the call, such as Allow, go out
  // too.
  auto plain = [&](http::status status, std::string_view text) {
    response.result(status);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = {text.data(), text.size()};
    response.prepare_payload();
    return response;
  };
  if (!verdict.allowed()) {
    // Makes Serve drop the connection once the refusal is written.
    response.keep_alive(false);
    return plain(http::status::forbidden, "forbidden\n");
  }
  bool head = request.method() == http::verb::head;
  if (!head && request.method() != http::verb::get) {
    response.set(http::field::allow, "GET, HEAD");
    return plain(http::status::method_not_allowed, "method not allowed\n");
  }
  // Assets are keyed without the leading slash: "/js/app.js" looks up "js/app.js". substr(1) needs
  // a path of at least one character.
  std::string_view name = verdict.path == "/" ? std::string_view("index.html")
                                              : std::string_view(verdict.path).substr(1);
  // An upgrade that gets here was not for the socket's address, so it gets 404 even where a file
  // has that name.
  auto it = websocket::is_upgrade(request) ? assets.end() : assets.find(name);
  if (it == assets.end()) return plain(http::status::not_found, "not found\n");

  std::string_view type = ContentType(name);
  response.result(http::status::ok);
  response.set(http::field::content_type, type);
  if (type.starts_with("text/html")) {
    response.set("Content-Security-Policy", kContentSecurityPolicy);
  }
  if (verdict.set_cookie) response.set(http::field::set_cookie, access->Cookie());
  if (head) {
    // HEAD reports the length a GET would have; prepare_payload would set it from the empty body.
    response.content_length(it->second.size());
  } else {
    response.body() = {it->second.data(), it->second.size()};
    response.prepare_payload();
  }
  return response;
}

}  // namespace dravo::bridge
