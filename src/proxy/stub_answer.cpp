// A stub's answer in place of the upstream server's: the request is read, the stub's delay
// waited, and its status, headers and body go through the same response step as a server's, so
// that a chaos plan applies to it as well.

#include "proxy/plain_reply.h"
#include "proxy/server_impl.h"

namespace dravo::proxy {
namespace {

class EmptyReader final : public BodyReader {
 public:
  l10n::Result<std::size_t> Read(std::span<char>) override { return 0; }
};

// Exactly the announced size of a stub's body: a file that grew is cut there, and one that
// shrank fails the read, so that the client never takes a short body for a whole one.
class StubBody final : public BodySource {
 public:
  StubBody(std::unique_ptr<BodyReader> reader, std::int64_t size)
      : reader_(std::move(reader)), left_(size) {}

  Task<l10n::Result<std::size_t>> Read(std::span<char> buffer) override {
    if (left_ <= 0 || !reader_) co_return 0;
    auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(left_, static_cast<std::int64_t>(buffer.size())));
    auto read = reader_->Read(buffer.first(want));
    if (!read) co_return std::unexpected(read.error());
    if (*read == 0) co_return std::unexpected(l10n::Error::Plain("the mock body ended early"));
    left_ -= static_cast<std::int64_t>(*read);
    co_return *read;
  }
  bool Ended() const override { return left_ <= 0; }
  void Close() override { reader_.reset(); }

 private:
  std::unique_ptr<BodyReader> reader_;
  std::int64_t left_;
};

}  // namespace

traffic::Header StubHeaders(std::int64_t size, const Stub& stub) {
  traffic::Header header;
  for (const StubHeader& h : stub.headers) header[CanonicalHeaderKey(h.name)].push_back(h.value);
  DeleteHeader(header, "Content-Encoding");
  DeleteHeader(header, "Transfer-Encoding");
  DeleteHeader(header, "Content-Length");
  if (BodyAllowed(stub.status)) SetHeader(header, "Content-Length", std::to_string(size));
  return header;
}

l10n::Result<OpenedBody> OpenStubBody(const Stub& stub) {
  if (stub.open && BodyAllowed(stub.status)) return stub.open();
  return OpenedBody{.reader = std::make_unique<EmptyReader>(), .size = 0};
}

Task<std::optional<ConnectionOutcome>> Server::Impl::Serve(ExchangeRun& run,
                                                           IncomingRequest& request,
                                                           const Stub& stub) {
  traffic::Exchange& exchange = run.exchange;
  exchange.mock = {stub.id, stub.name, stub.set_id, stub.set_name};
  run.stubbed = true;
  if (!co_await chaos_.DelayRequest(run, request)) co_return ConnectionOutcome::kClose;
  if (run.chaos.FailsBeforeServer()) {
    if (auto failed = co_await chaos_.FailBeforeServer(run, request)) co_return *failed;
  }

  auto [drained, read_error] = co_await chaos_.DrainStubRequest(run, request);
  auto fail = [&](std::string_view key, l10n::Args args = {}) {
    exchange.state = traffic::kStateFailed;
    exchange.failure = traffic::Failure{std::string(traffic::kStageMock),
                                        l10n::Phrase::New(std::string(key), std::move(args))};
    exchange.timing.total = run.Active().count();
  };
  if (read_error) {
    if (auto slowed = chaos_.TransferFailure(run, request, *read_error, run.slow.upload)) {
      exchange.state = traffic::kStateFailed;
      exchange.failure = std::move(*slowed);
      exchange.timing.total = run.Active().count();
      co_await PlainReply(*run.writer, 502,
                          std::string(kReplyPrefix) + exchange.failure->message.String());
      co_return ConnectionOutcome::kClose;
    }
  }
  if (stub.delay > std::chrono::nanoseconds::zero()) {
    auto end = co_await effects_.Wait(*request.context, Lifetime(), stub.delay);
    if (end != chaosnet::WaitEnd::kPassed) {
      fail("proxy.stub.client-closed");
      co_return ConnectionOutcome::kClose;
    }
  }

  auto opened = OpenStubBody(stub);
  if (!opened) {
    fail("proxy.stub.read-body", {{"error", opened.error().Message()}});
    co_await PlainReply(*run.writer, 500,
                        l10n::Phrase::New("proxy.stub.body-unavailable").String());
    co_return drained ? ConnectionOutcome::kKeep : ConnectionOutcome::kClose;
  }
  std::int64_t length = BodyAllowed(stub.status) ? std::max<std::int64_t>(opened->size, 0) : 0;
  StubBody body(request.method == "HEAD" ? nullptr : std::move(opened->reader),
                request.method == "HEAD" ? 0 : length);
  UpstreamResponse response{
      .status = stub.status,
      .proto = "HTTP/1.1",
      .header = StubHeaders(length, stub),
      .announced_trailers = {},
      .content_length = static_cast<std::uint64_t>(length),
      .body = &body,
      .body_chain = {},
  };
  exchange.timing.time_to_first_byte = run.Active().count();
  co_return co_await Respond(request, run, response, false);
}

}  // namespace dravo::proxy
