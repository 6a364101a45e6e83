#include "proxy/chaos_step.h"

namespace dravo::proxy {
namespace {

chaosnet::Speed SpeedOf(int kbps) { return {.bytes_per_second = std::int64_t{kbps} * 1024}; }

}  // namespace

Task<bool> ChaosStep::Delay(ExchangeRun& run, IncomingRequest& request,
                            std::chrono::nanoseconds delay) {
  if (delay <= std::chrono::nanoseconds::zero()) co_return true;
  auto end = co_await effects_.Wait(*request.context, run.slow.lifetime, delay);
  co_return end == chaosnet::WaitEnd::kPassed;
}

Task<bool> ChaosStep::DelayRequest(ExchangeRun& run, IncomingRequest& request) {
  return Delay(run, request, run.chaos.request_delay);
}

Task<bool> ChaosStep::DelayResponse(ExchangeRun& run, IncomingRequest& request) {
  return Delay(run, request, run.chaos.response_delay);
}

Task<std::optional<ConnectionOutcome>> ChaosStep::FailBeforeServer(ExchangeRun&, IncomingRequest&) {
  co_return std::nullopt;
}

void ChaosStep::SlowUpload(ExchangeRun& run, IncomingRequest& request, OutgoingRequest& outgoing) {
  if (!run.slow.speed || run.slow.speed->up_kbps <= 0 || !outgoing.body) return;
  run.slow.upload_body = effects_.ThrottleUpload(
      *outgoing.body, *request.context, run.slow.lifetime, SpeedOf(run.slow.speed->up_kbps));
  run.slow.upload = run.slow.upload_body != nullptr;
  if (run.slow.upload) outgoing.body = run.slow.upload_body.get();
}

bool ChaosStep::CaptureUpstream(ExchangeRun&, UpstreamResponse&) { return false; }

Task<std::optional<ConnectionOutcome>> ChaosStep::CutBody(ExchangeRun& run, IncomingRequest&,
                                                          UpstreamResponse& response) {
  if (!run.chaos.Cuts() || !response.body) co_return std::nullopt;
  bool cut = co_await effects_.Cut(*run.writer, *response.body);
  if (!cut) co_return std::nullopt;
  co_await run.Finish();
  co_return ConnectionOutcome::kAbort;
}

Task<std::optional<ConnectionOutcome>> ChaosStep::FailAfterServer(ExchangeRun&, IncomingRequest&,
                                                                  UpstreamResponse&) {
  co_return std::nullopt;
}

Task<ResponseWriter*> ChaosStep::SlowResponse(ExchangeRun& run, IncomingRequest& request) {
  if (!run.slow.speed || run.slow.speed->down_kbps <= 0) co_return run.writer;
  run.slow.download_writer = effects_.ThrottleDownload(
      *run.writer, *request.context, run.slow.lifetime, SpeedOf(run.slow.speed->down_kbps));
  run.slow.download = run.slow.download_writer != nullptr;
  co_return run.slow.download ? run.slow.download_writer.get() : run.writer;
}

std::optional<traffic::Failure> ChaosStep::TransferFailure(ExchangeRun&, const l10n::Error&, bool) {
  return std::nullopt;
}

void ChaosStep::MarkSlowdown(ExchangeRun&) {}

}  // namespace dravo::proxy
