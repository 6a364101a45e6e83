// The insertion points of breakpoint holds, stubs and chaos. Until those interventions are built
// each step behaves as if nothing was asked of it: nothing is held, delayed or throttled, and a
// step that would answer in place of the upstream server leaves the exchange to forwarding.

#include "proxy/server_impl.h"

namespace dravo::proxy {

Task<HoldResult> Server::Impl::PauseRequest(IncomingRequest&, const traffic::ID&) {
  co_return HoldResult{};
}

Task<HoldResult> Server::Impl::PauseResponse(IncomingRequest&, UpstreamResponse&,
                                             const traffic::ID&, std::string_view,
                                             std::string_view) {
  co_return HoldResult{};
}

Task<std::optional<ConnectionOutcome>> Server::Impl::ServeStub(IncomingRequest&, ExchangeRun&,
                                                               const Stub&) {
  co_return std::nullopt;
}

Task<std::optional<ConnectionOutcome>> Server::Impl::ServeChaosStub(IncomingRequest&, ExchangeRun&,
                                                                    const Stub&) {
  co_return std::nullopt;
}

Task<bool> Server::Impl::DelayRequest(IncomingRequest&, ExchangeRun&) { co_return true; }

Task<std::optional<ConnectionOutcome>> Server::Impl::FailBeforeServer(IncomingRequest&,
                                                                      ExchangeRun&) {
  co_return std::nullopt;
}

void Server::Impl::SlowUpload(IncomingRequest&, OutgoingRequest&, Slowdown&) {}

Task<ResponseWriter*> Server::Impl::SlowResponse(ResponseWriter& writer, IncomingRequest&,
                                                 ExchangeRun&) {
  co_return &writer;
}

bool Server::Impl::CaptureUpstream(ExchangeRun&, UpstreamResponse&) { return false; }

Task<std::optional<ConnectionOutcome>> Server::Impl::CutBody(IncomingRequest&, ExchangeRun&,
                                                             UpstreamResponse&) {
  co_return std::nullopt;
}

Task<std::optional<ConnectionOutcome>> Server::Impl::FailAfterServer(IncomingRequest&, ExchangeRun&,
                                                                     UpstreamResponse&) {
  co_return std::nullopt;
}

Task<bool> Server::Impl::DelayResponse(IncomingRequest&, ExchangeRun&) { co_return true; }

std::optional<traffic::Failure> Server::Impl::TransferFailure(IncomingRequest&, const Slowdown&,
                                                              const l10n::Error&, bool) {
  return std::nullopt;
}

void Server::Impl::MarkSlowdown(ExchangeRun&) {}

Task<void> Server::Impl::AbortResponse(ResponseWriter& writer, bool has_response) {
  if (has_response) co_await writer.Flush();
  co_await writer.Abort();
}

}  // namespace dravo::proxy
