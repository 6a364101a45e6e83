#pragma once

// HTTP/2 towards upstream servers (internal): one client connection carries the requests of its
// event loop as concurrent streams; each request's body streams beside its response.

#include <memory>
#include <vector>

#include "l10n/error.h"
#include "proxy/net.h"
#include "proxy/transport.h"

namespace dravo::proxy {

class HTTP2Client;

// Starts HTTP/2 on a connection whose TLS handshake chose it; the connection ends itself after
// `idle` without streams.
l10n::Result<std::shared_ptr<HTTP2Client>> StartHTTP2Client(std::unique_ptr<UpstreamConn> conn,
                                                            Duration idle);
// Whether the connection still takes new streams, and the event loop it runs on.
bool HTTP2Usable(const HTTP2Client& client);
const asio::any_io_executor& HTTP2Loop(const HTTP2Client& client);
const std::string& HTTP2RemoteAddress(const HTTP2Client& client);
// Closes the connections and waits, at most `limit`, until each has stopped and failed its
// streams. Not to be called on an event loop.
void StopHTTP2(const std::vector<std::shared_ptr<HTTP2Client>>& clients, Duration limit);
// Ends the connection when it has no stream open (`idle_only`), or at once.
void CloseHTTP2(const std::shared_ptr<HTTP2Client>& client, bool idle_only);

// Sends one request as a new stream and waits for the response head, at most `response_header`.
Task<l10n::Result<std::shared_ptr<UpstreamExchange>>> SendHTTP2(std::shared_ptr<HTTP2Client> client,
                                                                const OutgoingRequest& request,
                                                                RequestContext& context,
                                                                Duration response_header);

}  // namespace dravo::proxy
