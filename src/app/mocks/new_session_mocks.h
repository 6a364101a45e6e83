#pragma once

// The open workspace's mock rules, cases and mock-server definitions as last read, the active
// case, and the stub answers the proxy asks for. Every proxied request may ask, so the lists and
// the override index are published whole behind shared pointers and never changed in place: an
// answer takes the read lock only to copy two pointers, and reloads never wait for answers.

#include <memory>

#include "app/mocks/session_mocks.h"

namespace dravo::app {

std::unique_ptr<SessionMocks> NewSessionMocks(const SessionMocksDeps& deps);

// The stub headers of an answer: the response's headers completed with the body file's content
// type, in order.
std::vector<proxy::StubHeader> ResponseStubHeaders(const mocks::Response& response);

// The proxy's request as the mock model sees it; the body is asked for only when a body
// condition needs it, and waited for on the calling thread.
mocks::Request MockRequestOf(const proxy::StubRequest& request);

}  // namespace dravo::app
