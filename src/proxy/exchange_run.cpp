// The working record of one exchange: settling its request body and letting the upstream go.

#include "proxy/exchange_run.h"

#include "proxy/transport.h"

namespace dravo::proxy {

void ExchangeRun::RecordRequest() {
  auto& request = exchange.request;
  request.body = request_capture->Result(request.headers.ContentType(),
                                         request.headers.Get("Content-Encoding"));
  request.truncated = request_capture->Truncated();
}

Task<void> ExchangeRun::Settle() {
  if (settled_) co_return;
  settled_ = true;
  if (body) drained_ = co_await body->Settle(body_settle);
  RecordRequest();
}

Task<void> ExchangeRun::Finish() {
  co_await Release();
  co_await Settle();
}

Task<void> ExchangeRun::Release() {
  if (upstream) co_await upstream->Finish();
}

std::chrono::nanoseconds ExchangeRun::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              started);
}

}  // namespace dravo::proxy
