#pragma once

// HTTP/2 on a decrypted client connection (internal): every request stream is handed to the
// handler in a coroutine of its own, with a body reader fed by the stream's DATA frames and a
// response writer that sends HEADERS, DATA and trailers, or resets the stream on abort.

#include <cstddef>
#include <functional>
#include <string>

#include "domain/traffic/header.h"
#include "httpserver/any_stream.h"
#include "httpserver/async_util.h"
#include "httpserver/client_conn.h"
#include "httpserver/response_writer.h"
#include "httpserver/target.h"
#include "l10n/error.h"

namespace dravo::httpserver {

// The pseudo-header fields and fields of one request stream, names in lower case as received.
struct HTTP2RequestHead {
  std::string method;
  std::string scheme;
  std::string authority;
  std::string path;
  traffic::Header header;  // canonical names; cookies joined with "; "
};

// The target of a stream: an https URL whose host is the stream's authority, else its Host
// field, else the CONNECT target of the tunnel.
l10n::Result<Target> HTTP2Target(const HTTP2RequestHead& head, std::string_view connect_authority);

struct HTTP2ServeSettings {
  Duration idle = std::chrono::seconds(90);
  // A header block not complete this long after it began ends the connection.
  Duration read_header = std::chrono::seconds(15);
  std::size_t max_header_bytes = 1024 * 1024;
};

using StreamHandler = std::function<Task<void>(ResponseWriter&, IncomingRequest&)>;

// Serves HTTP/2 on `stream` until the connection ends; returns once every stream's handler has
// returned. Requests carry the client's address and the remote-client mark.
Task<void> ServeHTTP2Connection(AnyStream stream, std::string remote_address,
                                std::string connect_authority, bool remote_client,
                                HTTP2ServeSettings settings, StreamHandler handler);

}  // namespace dravo::httpserver
