#include "desktop/bridge/bridge.h"

#include <fcntl.h>
#include <openssl/rand.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <set>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "base/json.h"
#include "base/strings.h"
#include "desktop/bridge/access.h"

namespace dravo::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = base::json;
using tcp = asio::ip::tcp;
template <class T = void>
using Task = asio::awaitable<T>;

namespace {

constexpr auto kUse = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

constexpr std::size_t kMaxMessage = 64 << 20;  // one call with its arguments
// Unsent messages of one page; a page that stops reading is dropped rather than held in memory.
constexpr std::size_t kMaxQueued = 256 << 20;
constexpr std::size_t kMaxCallId = 128;
constexpr std::size_t kMaxHeader = 16 << 10;
constexpr std::size_t kMaxRequestBody = 16 << 10;  // pages only GET
constexpr auto kIdleTimeout = std::chrono::seconds(60);

// Flags of an error reply that the front end tells apart from failures of the method itself.
enum ErrorFlags : unsigned { kNoFlags = 0, kCanceled = 1, kUnknownMethod = 2 };

std::string_view Sv(beast::string_view s) { return {s.data(), s.size()}; }


// Child processes the program starts (a browser, a file manager) must not inherit the sockets.
template <class Socket>
void CloseOnExec(Socket& socket) {
  int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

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

std::optional<std::string> ResultMessage(std::string_view id, std::string_view result) {
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String("result");
  w.Key("id");
  w.String(id);
  w.Key("result");
  if (result.empty()) {
    w.Null();
  } else {
    w.Raw(result);
  }
  w.EndObject();
  auto text = std::move(w).Finish();
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string ErrorMessage(std::string_view id, const l10n::Error& error, unsigned flags,
                         const std::optional<std::string>& detail) {
  auto build = [&](bool with_detail) {
    json::Writer w;
    w.BeginObject();
    w.Key("type");
    w.String("error");
    w.Key("id");
    w.String(id);
    w.Key("error");
    w.BeginObject();
    w.Key("message");
    w.String(error.Message());
    if (with_detail) {
      w.Key("detail");
      w.Raw(*detail);
    }
    if (flags & kCanceled) {
      w.Key("canceled");
      w.Bool(true);
    }
    if (flags & kUnknownMethod) {
      w.Key("unknownMethod");
      w.Bool(true);
    }
    w.EndObject();
    w.EndObject();
    return std::move(w).Finish();
  };
  // A detail that is not JSON is left out rather than losing the whole reply.
  if (detail) {
    if (auto text = build(true)) return std::move(*text);
  }
  return build(false).value_or(std::string());
}

class Session;

}  // namespace

struct Bridge::Impl {
  Impl(Binding b, Options o)
      : binding(std::move(b)),
        options(std::move(o)),
        acceptor(ioc),
        pool(static_cast<std::size_t>(std::max(1, options.workers))) {
    for (const auto& file : options.assets) assets.emplace(std::string(file.name), file.data);
  }

  Task<> Accept();
  Task<> Serve(tcp::socket socket);
  http::response<http::span_body<const char>> Respond(const http::request<http::string_body>& req,
                                                      const Verdict& verdict) const;
  // Runs a handler on the worker pool and hands its reply back to the session on the I/O thread.
  void Run(std::weak_ptr<Session> session, std::string id, const Method* method, std::string args,
           std::stop_source stop);
  std::string FailureMessage(std::string_view id, const l10n::Error& error) const {
    std::optional<std::string> detail;
    if (options.marshal_error) detail = options.marshal_error(error);
    return ErrorMessage(id, error, kNoFlags, detail);
  }
  void Stop();

  const Binding binding;
  const Options options;
  std::map<std::string, std::string_view, std::less<>> assets;
  std::optional<Access> access;
  std::uint16_t port = 0;

  // Run by one thread, so the sessions and their queues need no lock.
  asio::io_context ioc;
  asio::executor_work_guard<asio::io_context::executor_type> work{ioc.get_executor()};
  tcp::acceptor acceptor;
  // Open pages; touched on the I/O thread only.
  std::set<Session*> sessions;
  asio::thread_pool pool;
  std::jthread io_thread;
  bool stopped = false;
};

namespace {

// One page's WebSocket: reads calls and cancellations, writes replies and events in order.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Bridge::Impl& bridge, beast::tcp_stream stream)
      : bridge_(bridge), ws_(std::move(stream)), nudge_(ws_.get_executor()) {}

  Task<> Run(http::request<http::string_body> request) {
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxMessage);
    auto [ec] = co_await ws_.async_accept(request, kUse);
    if (ec) co_return;
    ws_.text(true);
    bridge_.sessions.insert(this);
    asio::co_spawn(
        ws_.get_executor(), [self = shared_from_this()] { return self->Write(); },
        [](std::exception_ptr) {});
    beast::flat_buffer buffer;
    for (;;) {
      auto [read_ec, n] = co_await ws_.async_read(buffer, kUse);
      if (read_ec) break;
      if (ws_.got_text()) Handle(beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
    }
    Close();
  }

  void Send(std::string message) {
    if (closed_) return;
    if (queued_ + message.size() > kMaxQueued) {
      Close();
      return;
    }
    queued_ += message.size();
    out_.push_back(std::move(message));
    nudge_.cancel();
  }

  // The reply of a finished handler, unless the call was cancelled meanwhile.
  void Finish(const std::string& id, const std::stop_source& stop, std::string message) {
    auto it = pending_.find(id);
    if (it == pending_.end() || it->second != stop) return;
    pending_.erase(it);
    Send(std::move(message));
  }

  void Close() {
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

 private:
  Task<> Write() {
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

  void Handle(std::string_view text) {
    auto doc = json::Document::Parse(text);
    if (!doc) return;  // without an id there is no one to answer
    json::Node root = doc->Root();
    if (root.kind() != json::Node::Kind::kObject) return;
    auto type = root.Find("type");
    auto id = root.Find("id");
    if (!type || type->kind() != json::Node::Kind::kString || !id ||
        id->kind() != json::Node::Kind::kString) {
      return;
    }
    std::string call_id(id->AsString());
    if (call_id.empty() || call_id.size() > kMaxCallId) return;
    if (type->AsString() == "call") {
      Call(std::move(call_id), root);
    } else if (type->AsString() == "cancel") {
      Cancel(call_id);
    }
  }

  void Call(std::string id, const json::Node& root) {
    std::optional<std::uint32_t> method_id;
    if (auto m = root.Find("method")) {
      if (m->kind() == json::Node::Kind::kInt && m->AsInt() >= 0 && m->AsInt() <= 0xffffffffll) {
        method_id = static_cast<std::uint32_t>(m->AsInt());
      } else if (m->kind() == json::Node::Kind::kUint && m->AsUint() <= 0xffffffffull) {
        method_id = static_cast<std::uint32_t>(m->AsUint());
      }
    }
    auto args = root.Find("args");
    bool args_ok = !args || args->IsNull() || args->kind() == json::Node::Kind::kArray;
    if (!method_id || !args_ok || pending_.contains(id)) {
      Send(ErrorMessage(id, l10n::Error::New("core.desktop.bridge.error.bad-call"), kNoFlags,
                        std::nullopt));
      return;
    }
    const Method* method = bridge_.binding.Find(*method_id);
    if (!method) {
      Send(ErrorMessage(id,
                        l10n::Error::New("core.desktop.bridge.error.unknown-method",
                                         {{"id", std::to_string(*method_id)}}),
                        kUnknownMethod, std::nullopt));
      return;
    }
    std::string arguments =
        args && args->kind() == json::Node::Kind::kArray ? args->Serialize() : "[]";
    std::stop_source stop;
    pending_.emplace(id, stop);
    bridge_.Run(weak_from_this(), std::move(id), method, std::move(arguments), std::move(stop));
  }

  void Cancel(const std::string& id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;  // finished already, or never started
    it->second.request_stop();
    pending_.erase(it);
    Send(ErrorMessage(id, l10n::Error::New("core.desktop.bridge.error.call-canceled"), kCanceled,
                      std::nullopt));
  }

  Bridge::Impl& bridge_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer nudge_;
  std::deque<std::string> out_;
  std::size_t queued_ = 0;
  bool closed_ = false;
  std::unordered_map<std::string, std::stop_source> pending_;
};

}  // namespace

void Bridge::Impl::Run(std::weak_ptr<Session> session, std::string id, const Method* method,
                       std::string args, std::stop_source stop) {
  asio::post(pool, [this, session = std::move(session), id = std::move(id), method,
                    args = std::move(args), stop = std::move(stop)]() mutable {
    if (stop.stop_requested()) return;
    base::Context ctx(stop.get_token());
    l10n::Result<std::string> result;
    try {
      result = method->handler(ctx, args);
    } catch (const std::exception& e) {
      result = std::unexpected(l10n::Error::Plain(e.what()));
    } catch (...) {
      result = std::unexpected(l10n::Error::Plain("unknown failure"));
    }
    std::string message;
    if (result) {
      auto text = ResultMessage(id, *result);
      message = text ? std::move(*text)
                     : FailureMessage(id, l10n::Error::New("core.desktop.bridge.error.bad-result"));
    } else {
      message = FailureMessage(id, result.error());
    }
    asio::post(ioc, [session = std::move(session), id = std::move(id), stop = std::move(stop),
                     message = std::move(message)]() mutable {
      if (auto s = session.lock()) s->Finish(id, stop, std::move(message));
    });
  });
}

Task<> Bridge::Impl::Accept() {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kUse);
    if (ec) {
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
      // Out of descriptors or alike: wait a little instead of spinning.
      asio::steady_timer pause(ioc, std::chrono::milliseconds(50));
      co_await pause.async_wait(kUse);
      continue;
    }
    CloseOnExec(socket);
    asio::co_spawn(ioc, Serve(std::move(socket)), [](std::exception_ptr) {});
  }
}

Task<> Bridge::Impl::Serve(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    stream.expires_after(kIdleTimeout);
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeader);
    parser.body_limit(kMaxRequestBody);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, kUse);
    if (ec) break;
    http::request<http::string_body> request = parser.release();

    Request r;
    if (request.count(http::field::host) == 1) r.host = Sv(request[http::field::host]);
    if (auto it = request.find(http::field::origin); it != request.end()) {
      r.has_origin = true;
      r.origin = Sv(it->value());
    }
    r.target = Sv(request.target());
    r.cookie = Sv(request[http::field::cookie]);
    r.websocket = websocket::is_upgrade(request);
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
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

http::response<http::span_body<const char>> Bridge::Impl::Respond(
    const http::request<http::string_body>& request, const Verdict& verdict) const {
  http::response<http::span_body<const char>> response;
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");

  auto plain = [&](http::status status, std::string_view text) {
    response.result(status);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = {text.data(), text.size()};
    response.prepare_payload();
    return response;
  };
  if (!verdict.allowed()) {
    response.keep_alive(false);
    return plain(http::status::forbidden, "forbidden\n");
  }
  bool head = request.method() == http::verb::head;
  if (!head && request.method() != http::verb::get) {
    response.set(http::field::allow, "GET, HEAD");
    return plain(http::status::method_not_allowed, "method not allowed\n");
  }
  std::string_view name = verdict.path == "/" ? std::string_view("index.html")
                                              : std::string_view(verdict.path).substr(1);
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
    response.content_length(it->second.size());
  } else {
    response.body() = {it->second.data(), it->second.size()};
    response.prepare_payload();
  }
  return response;
}

void Bridge::Impl::Stop() {
  if (stopped) return;
  stopped = true;
  if (io_thread.joinable()) {
    std::promise<void> closed;
    asio::post(ioc, [this, &closed] {
      beast::error_code ignored;
      acceptor.close(ignored);
      for (Session* s : std::set<Session*>(sessions)) s->Close();
      closed.set_value();
    });
    closed.get_future().wait();
  }
  // Cancelled handlers finish; their replies go nowhere.
  pool.join();
  work.reset();
  ioc.stop();
  if (io_thread.joinable()) io_thread.join();
}

l10n::Result<std::unique_ptr<Bridge>> Bridge::Start(Binding binding, Options options) {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    return std::unexpected(l10n::Error::New("core.desktop.bridge.error.create-token"));
  }
  auto impl = std::make_unique<Impl>(std::move(binding), std::move(options));
  auto listen = [&](std::uint16_t port) {
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) CloseOnExec(impl->acceptor);
    // Connections of the last run may linger in TIME_WAIT on the preferred port.
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) impl->port = impl->acceptor.local_endpoint(ec).port();
    if (ec) {
      boost::system::error_code ignored;
      impl->acceptor.close(ignored);
    }
    return ec;
  };
  boost::system::error_code ec;
  if (impl->options.preferred_port != 0) ec = listen(impl->options.preferred_port);
  if (impl->options.preferred_port == 0 || ec) ec = listen(0);
  if (ec) {
    impl->pool.join();
    return std::unexpected(
        l10n::Error::Wrap(l10n::Error::Plain(ec.message()), "core.desktop.bridge.error.start"));
  }
  impl->access.emplace(impl->port, base::HexLower(raw, sizeof raw));
  asio::co_spawn(impl->ioc, impl->Accept(), [](std::exception_ptr) {});
  impl->io_thread = std::jthread([ioc = &impl->ioc] { ioc->run(); });
  return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() { impl_->Stop(); }

std::string Bridge::Url() const {
  return impl_->access->origin() + "/?" + std::string(kTokenParameter) + "=" +
         impl_->access->token();
}

std::string Bridge::Origin() const { return impl_->access->origin(); }

std::uint16_t Bridge::Port() const { return impl_->port; }

const std::string& Bridge::Token() const { return impl_->access->token(); }

void Bridge::Emit(std::string_view name, const std::vector<std::string>& data) {
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String("event");
  w.Key("name");
  w.String(name);
  if (data.size() == 1) {
    w.Key("data");
    w.Raw(data.front());
  } else if (data.size() > 1) {
    w.Key("data");
    w.BeginArray();
    for (const auto& value : data) w.Raw(value);
    w.EndArray();
  }
  w.EndObject();
  auto text = std::move(w).Finish();
  if (!text) return;
  asio::post(impl_->ioc, [impl = impl_.get(), message = std::move(*text)] {
    for (Session* s : std::set<Session*>(impl->sessions)) s->Send(message);
  });
}

}  // namespace dravo::bridge
