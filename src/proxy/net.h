#pragma once

// The names the proxy takes from the HTTP server core and from Asio and Beast (internal).

#include "httpserver/any_stream.h"
#include "httpserver/async_util.h"
#include "httpserver/body_source.h"
#include "httpserver/client_conn.h"
#include "httpserver/headers.h"
#include "httpserver/http1.h"
#include "httpserver/net.h"
#include "httpserver/net_error.h"
#include "httpserver/request_context.h"
#include "httpserver/response_writer.h"
#include "httpserver/target.h"

namespace dravo::proxy {

namespace asio = httpserver::asio;
namespace beast = httpserver::beast;
namespace http = httpserver::http;
namespace ssl = httpserver::ssl;
using httpserver::error_code;
using httpserver::Task;
using httpserver::tcp;
using httpserver::TCPStream;
using httpserver::TLSStream;

using httpserver::AnyStream;
using httpserver::BodySource;
using httpserver::ClientConn;
using httpserver::Deadline;
using httpserver::Duration;
using httpserver::Event;
using httpserver::Handler;
using httpserver::Hijacked;
using httpserver::IncomingRequest;
using httpserver::RequestContext;
using httpserver::ResponseWriter;
using httpserver::RunBlocking;
using httpserver::ServeSettings;
using httpserver::Sleep;
using httpserver::SpinLock;
using httpserver::Target;
using httpserver::TLSSocket;
using httpserver::TunnelOrigin;
using httpserver::WaitFor;
using httpserver::WithTimeout;

using httpserver::Cancelled;
using httpserver::FromCode;
using httpserver::NetError;
using httpserver::NetFailure;
using httpserver::TimedOut;

using httpserver::AddHeader;
using httpserver::AnnouncedTrailers;
using httpserver::AnnounceTrailers;
using httpserver::AppendHeaderLines;
using httpserver::BodyAllowed;
using httpserver::CanonicalHeaderKey;
using httpserver::ChunkHeader;
using httpserver::ContentLength;
using httpserver::DeleteHeader;
using httpserver::ForwardHeaders;
using httpserver::HeaderValue;
using httpserver::IdentityEncoding;
using httpserver::IsHopByHop;
using httpserver::KeepTrailersSignal;
using httpserver::kHopByHopHeaders;
using httpserver::kMaxRequestHead;
using httpserver::kMaxResponseHead;
using httpserver::LastChunk;
using httpserver::ParseTarget;
using httpserver::ProtoText;
using httpserver::RemoveHopByHopHeaders;
using httpserver::RequestHead;
using httpserver::RequestParser;
using httpserver::RequestURI;
using httpserver::ResponseHead;
using httpserver::ResponseParser;
using httpserver::SetHeader;
using httpserver::SplitAuthority;

}  // namespace dravo::proxy
