#include "chaosnet/effects.h"

namespace dravo::chaosnet {

Task<WaitEnd> Inert::Wait(RequestContext&, std::stop_token, std::chrono::nanoseconds) {
  co_return WaitEnd::kPassed;
}

Task<void> Inert::Drop(ResponseWriter& writer, bool flush) { co_await Abort(writer, flush); }

Task<bool> Inert::Cut(ResponseWriter&, BodySource&) { co_return false; }

BodySource* Inert::ThrottleUpload(BodySource* body, const Speed&) { return body; }

ResponseWriter* Inert::ThrottleDownload(ResponseWriter* writer, const Speed&) { return writer; }

Task<void> Abort(ResponseWriter& writer, bool flush) {
  if (flush) co_await writer.Flush();
  co_await writer.Abort();
}

}  // namespace dravo::chaosnet
