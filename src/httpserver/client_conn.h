#pragma once

// One client connection speaking HTTP/1.1 (internal): reads request heads within their limits,
// hands each request to the handler with a body reader and a response writer, keeps the
// connection alive when it may, watches for the client going away while a request runs, and lets
// a tunnel take the connection over.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/traffic/header.h"
#include "httpserver/any_stream.h"
#include "httpserver/async_util.h"
#include "httpserver/body_source.h"
#include "httpserver/http1.h"
#include "httpserver/net.h"
#include "httpserver/request_context.h"
#include "httpserver/response_writer.h"
#include "httpserver/target.h"

namespace dravo::httpserver {

// A connection taken over from the HTTP server, with the bytes already read from it.
struct Hijacked {
  AnyStream stream;
  beast::flat_buffer buffer;
};

class ClientConn;

// The client's "ip:port".
std::string RemoteAddressText(const tcp::socket& socket);

// Where requests read inside a CONNECT tunnel go: the tunnel's scheme, and the CONNECT target
// for requests that name no host.
struct TunnelOrigin {
  std::string scheme;  // "https" or "http"
  std::string authority;
};

// The local program on the client's side of one connection, as far as it was looked up: made by
// the first request that asks, shared by the connection's requests (HTTP/2 streams too) and
// touched on the connection's event loop only.
struct ClientOwner {
  explicit ClientOwner(const asio::any_io_executor& executor) : known(executor) {}
  bool asked = false;
  std::string name;  // once `known` is set
  Event known;
};

// A request as the handler sees it.
struct IncomingRequest {
  std::string method;
  std::string target_text;
  Target target;
  std::string proto;  // "HTTP/1.1"
  int version = 11;
  traffic::Header header;  // without Host
  std::string host;        // the URL's authority for absolute-form requests, else the Host header
  std::string remote_address;  // the client's "ip:port"
  // The body; none when the request has none. Steps that read ahead put a replaying reader here.
  BodySource* body = nullptr;
  // Readers that steps put in front of the body, kept as long as the request.
  std::vector<std::unique_ptr<BodySource>> body_chain;
  std::optional<std::int64_t> content_length;  // declared; none for a chunked body
  bool expect_continue = false;
  RequestContext* context = nullptr;
  // The connection's time limit, free for the upstream side while the request is served.
  Deadline* deadline = nullptr;
  ClientConn* conn = nullptr;
  // The connection's owner record, none until someone asks.
  std::shared_ptr<ClientOwner>* client_owner = nullptr;
  // Set for requests read inside a tunnel; their target is then in absolute form.
  const TunnelOrigin* tunnel = nullptr;
  // The request came over TLS on the connection itself (not inside a tunnel).
  bool tls = false;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual Task<void> ServeHTTP(ResponseWriter& writer, IncomingRequest& request) = 0;
};

struct ServeSettings {
  Duration read_header = std::chrono::seconds(20);
  Duration idle = std::chrono::seconds(90);
  // Connections open at once, those being prepared included; beyond it new ones are closed at
  // once. 0: no cap.
  std::size_t max_connections = 0;
};

class ClientConn : public std::enable_shared_from_this<ClientConn> {
 public:
  // `executor` runs the connection: one thread at a time.
  ClientConn(tcp::socket socket, asio::any_io_executor executor, Handler& handler,
             ServeSettings settings);
  // Serves the requests over `stream`, those of a tunnel when `tunnel` is set; `buffer` holds
  // bytes already read from it.
  ClientConn(AnyStream stream, beast::flat_buffer buffer, std::string remote_address,
             asio::any_io_executor executor, Handler& handler, ServeSettings settings,
             std::optional<TunnelOrigin> tunnel);
  ~ClientConn();

  // Serves requests until the connection ends.
  Task<void> Run();

  // From any thread: closes the connection when it waits for a request, else after the current
  // response.
  void Shutdown();
  // From any thread: closes the connection at once.
  void Close();

  // The connection carries no further request after the current response.
  void CloseAfterResponse() { close_after_ = true; }

  // Takes the connection over for a tunnel; the server serves it no more.
  Task<Hijacked> Hijack();

  const std::string& remote_address() const { return remote_; }
  const asio::any_io_executor& executor() const { return executor_; }

 private:
  class Body;
  class Writer;

  Task<error_code> ReadHead(RequestParser& parser, bool first);
  Task<void> Reply(int status, std::string_view text);
  // The client shut its side of the connection (or it broke), seen without reading from it.
  bool PeerClosed();
  void StartWatch();
  Task<void> StopWatch();
  void Watched(error_code ec, std::size_t n);
  bool WillClose() const;
  void Reclaim();

  AnyStream stream_;
  asio::any_io_executor executor_;
  Handler& handler_;
  Deadline deadline_;
  ServeSettings settings_;
  beast::flat_buffer buffer_;
  std::string remote_;
  std::optional<TunnelOrigin> tunnel_;
  std::shared_ptr<ClientOwner> client_owner_;

  // State of the request being served; touched on the connection's event loop only.
  bool idle_ = true;
  bool closing_ = false;
  bool hijacked_ = false;
  bool close_after_ = false;  // the client asked for it, or it cannot be avoided
  Body* body_ = nullptr;
  RequestContext* context_ = nullptr;
  bool body_read_ = false;     // the request's body has been read to its end, or it has none
  bool watch_wanted_ = false;  // the request waits on something other than its client
  bool watching_ = false;
  bool stopping_watch_ = false;
  bool watch_pending_ = false;  // the watch's read is under way
  // Resumes StopWatch once the cancelled read has completed.
  std::function<void()> watch_stopped_;
};

}  // namespace dravo::httpserver
