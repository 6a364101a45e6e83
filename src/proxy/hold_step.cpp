#include "proxy/hold_step.h"

#include "proxy/plain_reply.h"

namespace dravo::proxy {
namespace {

l10n::Phrase AbortMessage(std::string_view stage) {
  return l10n::Phrase::New(stage == "response" ? "proxy.failure.response-aborted"
                                               : "proxy.failure.request-aborted");
}

std::string URLText(const traffic::URL& url) {
  std::string text = url.scheme + "://" + url.host + url.EscapedPath();
  if (!url.raw_query.empty()) text += "?" + url.raw_query;
  return text;
}

}  // namespace

Task<bool> HoldStep::Request(ExchangeRun& run, IncomingRequest& request) {
  traffic::Exchange& exchange = run.exchange;
  HoldResult hold = co_await holder_.HoldRequest(request, exchange.id);
  if (hold.skipped) co_return true;
  run.paused = hold.held;
  exchange.intervention = traffic::kInterventionPaused;
  if (hold.abort) {
    co_await Abort(run, "request");
    co_return false;
  }
  exchange.request.method = request.method;
  exchange.request.url = request.target.url;
  exchange.request.headers = request.header;
  co_return true;
}

Task<bool> HoldStep::Response(ExchangeRun& run, IncomingRequest& request,
                              UpstreamResponse& response) {
  traffic::Exchange& exchange = run.exchange;
  HoldResult hold = co_await holder_.HoldResponse(
      request, response, exchange.id, exchange.request.method, URLText(request.target.url));
  if (hold.skipped) co_return true;
  run.paused += hold.held;
  exchange.intervention = traffic::kInterventionPaused;
  if (!hold.abort) co_return true;
  co_await run.Finish();
  co_await Abort(run, "response");
  co_return false;
}

Task<void> HoldStep::Abort(ExchangeRun& run, std::string_view stage) {
  traffic::Exchange& exchange = run.exchange;
  exchange.state = traffic::kStateFailed;
  exchange.intervention = traffic::kInterventionAborted;
  exchange.failure = traffic::Failure{std::string(traffic::kStageBreakpoint), AbortMessage(stage)};
  exchange.timing.total = run.Active().count();
  std::string message = std::string(kReplyPrefix) + exchange.failure->message.String();
  co_await PlainReply(*run.writer, 502, message);
}

}  // namespace dravo::proxy
