#include "requester/executor.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "domain/apiclient/secrets.h"
#include "domain/traffic/body.h"
#include "domain/traffic/id.h"
#include "httpserver/headers.h"
#include "platform/capture/body.h"
#include "platform/egress/policy.h"
#include "platform/servertrace/recorder.h"
#include "requester/build.h"
#include "requester/dynamic.h"
#include "requester/errors.h"
#include "requester/failure.h"
#include "requester/redirect.h"

namespace dravo::requester {

namespace {

// Marks of one send, each kept from the first time it happens.
struct PhaseClock {
  base::Time start{}, dns_start{}, dns_done{}, connect_start{}, connect_done{}, tls_start{},
      tls_done{}, first_byte{};

  static void Mark(base::Time& slot, base::Time at) {
    if (base::IsZero(slot) && !base::IsZero(at)) slot = at;
  }
  void Take(const HopOutcome& hop) {
    Mark(connect_start, hop.connect_start);
    Mark(connect_done, hop.connect_done);
    Mark(tls_start, hop.tls_start);
    Mark(tls_done, hop.tls_done);
    Mark(first_byte, hop.first_byte);
  }
  static std::int64_t Span(base::Time from, base::Time to) {
    if (base::IsZero(from) || base::IsZero(to) || to < from) return 0;
    return (to - from).count();
  }
  traffic::Timing Timing(base::Time end) const {
    return {.dns = Span(dns_start, dns_done),
            .connect = Span(connect_start, connect_done),
            .tls = Span(tls_start, tls_done),
            .time_to_first_byte = Span(start, first_byte),
            .total = Span(start, end)};
  }
};

traffic::Body RequestBody(const Outgoing& request) {
  traffic::Body body;
  if (request.body.empty()) {
    body.storage = traffic::kStorageEmpty;
    body.media_type.kind = traffic::kKindEmpty;
    return body;
  }
  body.storage = traffic::kStorageInline;
  body.inline_bytes = request.body;
  body.size = static_cast<std::int64_t>(request.body.size());
  body.media_type =
      traffic::DetectMediaType(request.headers.Get("Content-Type"),
                               std::string_view(request.body).substr(0, capture::kSampleSize));
  return body;
}

bool OffersGzip(const HopRequest& hop) {
  return hop.method != "HEAD" && hop.headers.find("Accept-Encoding") == hop.headers.end() &&
         hop.headers.find("Range") == hop.headers.end();
}

// The addresses a hop may dial, or the failure that stops it before libcurl runs.
struct Dialable {
  std::vector<network::Address> addresses;
  SendFailure::Lookup lookup = SendFailure::Lookup::kNone;
  std::string error;
  std::optional<l10n::Error> denied;  // set when the policy refused every address
};

Dialable Addresses(const base::Context& ctx, const Resolver& resolver, const egress::Policy* policy,
                   const Address& url, PhaseClock& clock, bool& lookup_started) {
  Dialable out;
  const std::string host = url.Hostname();
  std::vector<network::Address> candidates;
  const auto literal = network::Address::Parse(host);
  if (literal) {
    candidates.push_back(*literal);
  } else {
    lookup_started = true;
    PhaseClock::Mark(clock.dns_start, base::Now());
    Lookup found = resolver ? resolver(ctx, host) : SystemLookup(ctx, host);
    PhaseClock::Mark(clock.dns_done, base::Now());
    if (found.outcome != Lookup::Outcome::kFound) {
      out.lookup = found.outcome == Lookup::Outcome::kNotFound ? SendFailure::Lookup::kNotFound
                                                               : SendFailure::Lookup::kFailed;
      out.error = found.error;
      return out;
    }
    candidates = std::move(found.addresses);
  }
  const bool checked = policy != nullptr && !egress::HostAllowed(policy, host);
  for (const network::Address& candidate : candidates) {
    if (checked) {
      if (auto allowed = egress::Check(policy, candidate); !allowed) {
        if (!out.denied) out.denied = allowed.error();
        continue;
      }
    }
    out.addresses.push_back(candidate);
  }
  // Some allowed addresses are enough: only they are handed to libcurl.
  if (!out.addresses.empty()) out.denied.reset();
  // A literal needs no pinning; libcurl dials it as written.
  if (literal) out.addresses.clear();
  return out;
}

std::string Lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The exchange of a send as it opens: the request as it goes out, nothing answered yet.
Result Opened(const Outgoing& outgoing, base::Time start) {
  Result result;
  traffic::Exchange& exchange = result.exchange;
  exchange.id = traffic::NewID();
  exchange.origin = traffic::kOriginClient;
  exchange.scheme = traffic::Scheme(outgoing.url.scheme);
  exchange.client.address = "Dravo";
  exchange.request.method = outgoing.method;
  exchange.request.url = outgoing.url.Record();
  exchange.request.proto = "HTTP/1.1";
  exchange.request.headers = outgoing.headers;
  exchange.request.body = RequestBody(outgoing);
  exchange.started_at = start;
  return result;
}

// What a redirect must not carry to another host: the API key header and the secret values.
Credentials CredentialsOf(const apiclient::Request& request, const apiclient::Resolver& resolver,
                          const std::vector<apiclient::Variable>& variables) {
  Credentials credentials;
  credentials.secrets = apiclient::SecretValues(variables);
  if (request.auth.type == apiclient::kAuthAPIKey && request.auth.in != apiclient::kAPIKeyInQuery) {
    const std::string key(base::TrimSpace(resolver.Resolve(request.auth.key).text));
    if (!key.empty()) credentials.api_key_header = httpserver::CanonicalHeaderKey(key);
  }
  return credentials;
}

// The first request; the final answer's body goes into `capture`, a redirect's is dropped.
HopRequest FirstHop(const apiclient::Request& request, const Outgoing& outgoing,
                    const egress::Policy* egress, capture::Body& capture) {
  HopRequest first;
  first.method = outgoing.method;
  first.url = outgoing.url;
  first.headers = outgoing.headers;
  first.body = outgoing.body;
  first.verify_tls = !request.settings.insecure_tls;
  first.egress = egress;
  const bool follow = request.settings.follow_redirects;
  first.keep_body = [follow, &capture](long status, const traffic::Header& headers) {
    if (follow && Followed(status) && !headers.Get("Location").empty()) return false;
    std::int64_t length = 0;
    const std::string announced = headers.Get("Content-Length");
    std::from_chars(announced.data(), announced.data() + announced.size(), length);
    capture.Reserve(length);
    return true;
  };
  first.body_sink = [&capture](std::string_view bytes) { capture.Write(bytes); };
  return first;
}

// How the requests of one send went: the final answer, or why there is none.
struct Hops {
  std::optional<HopOutcome> answer;
  SendFailure failure;
  std::string server;  // the address that answered last
};

// The first request and the redirects it leads to, up to kMaxRequests, within the send's time.
Hops Follow(const base::Context& send_ctx, const Resolver& resolver, const egress::Policy* egress,
            const HopRequest& first, const Credentials& credentials, PhaseClock& clock) {
  Hops out;
  SendFailure& failure = out.failure;
  failure.method = first.method;
  servertrace::Recorder recorder;
  HopRequest hop = first;
  for (int made = 0;;) {
    failure.url = WithoutPassword(hop.url.String());
    failure.host = hop.url.Hostname();
    failure.lookup_started = false;
    const auto deadline = send_ctx.deadline();
    // Rounded up: a hop cut short of the send's limit would fail before "within N ms" is true.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
    if (send_ctx.Done() || left.count() <= 0) {
      failure.hop = HopOutcome{.kind = HopOutcome::Kind::kTimeout};
      break;
    }
    Dialable dialable =
        Addresses(send_ctx, resolver, egress, hop.url, clock, failure.lookup_started);
    if (dialable.lookup != SendFailure::Lookup::kNone) {
      failure.lookup = dialable.lookup;
      failure.hop = HopOutcome{.kind = HopOutcome::Kind::kOther, .error = dialable.error};
      break;
    }
    if (dialable.denied) {
      failure.hop = HopOutcome{.kind = HopOutcome::Kind::kDenied, .denied = dialable.denied};
      break;
    }
    hop.addresses = std::move(dialable.addresses);
    hop.offer_gzip = OffersGzip(hop);
    hop.timeout = left;
    HopOutcome outcome = Transfer(send_ctx, hop);
    ++made;
    clock.Take(outcome);
    recorder.Remember(outcome.remote);
    failure.connected = failure.connected || outcome.connected;
    if (outcome.Failed() && outcome.status == 0) {
      failure.hop = std::move(outcome);
      break;
    }
    if (outcome.body_kept) {
      out.answer = std::move(outcome);
      break;
    }
    // A redirect to follow: its body was read and dropped.
    auto target = ResolveReference(hop.url, outcome.headers.Get("Location"));
    if (!target) {
      failure.hop = HopOutcome{.kind = HopOutcome::Kind::kOther, .error = target.error().Message()};
      break;
    }
    if (made >= kMaxRequests) {
      failure.url = WithoutPassword(target->String());
      failure.hop =
          HopOutcome{.kind = HopOutcome::Kind::kOther, .error = kTooManyRedirects.Message()};
      break;
    }
    hop = NextRequest(first, hop, outcome.status, std::move(*target), credentials);
  }
  out.server = recorder.Address();
  return out;
}

// A send that got no answer: a failed exchange whose phrase says why.
void Unanswered(const base::Context& ctx, const SendFailure& failure, std::int64_t timeout_ms,
                const PhaseClock& clock, const std::function<base::Time()>& now, Result& result) {
  traffic::Exchange& exchange = result.exchange;
  exchange.state = traffic::kStateFailed;
  exchange.failure = traffic::Failure{.stage = std::string(traffic::kStageRequest),
                                      .message = Describe(ctx, failure, timeout_ms)};
  exchange.timing = clock.Timing(now());
  result.unreached_host = UnreachedHost(ctx, failure);
}

// The final answer into the exchange; one whose body broke off is failed at the body stage.
void Answered(const base::Context& ctx, Hops& hops, std::int64_t timeout_ms,
              const PhaseClock& clock, const std::function<base::Time()>& now,
              capture::Body& capture, Result& result) {
  const HopOutcome& answer = *hops.answer;
  traffic::Exchange& exchange = result.exchange;
  traffic::Response response;
  response.status_code = static_cast<int>(answer.status);
  response.proto = answer.proto;
  response.headers = answer.headers;
  response.trailers = answer.trailers;
  if (answer.decoded) {
    // The body is handed on decoded, as if the server had sent it so.
    response.headers.erase("Content-Encoding");
    response.headers.erase("Content-Length");
  }
  response.body =
      capture.Result(response.headers.Get("Content-Type"),
                     Lowered(base::TrimSpace(response.headers.Get("Content-Encoding"))));
  response.truncated = capture.Truncated();
  exchange.timing = clock.Timing(now());
  exchange.request.proto = answer.proto;
  exchange.response = std::move(response);
  result.certificate_expires = answer.certificate_expires;
  if (answer.Failed()) {
    hops.failure.hop = answer;
    exchange.state = traffic::kStateFailed;
    exchange.failure = traffic::Failure{.stage = std::string(traffic::kStageBody),
                                        .message = Describe(ctx, hops.failure, timeout_ms)};
  } else {
    exchange.state = traffic::kStateCompleted;
  }
}

}  // namespace

Executor::Executor(std::string user_agent)
    : user_agent_(std::move(user_agent)), now_([] { return base::Now(); }) {}

Executor Executor::WithBodyLimit(std::int64_t bytes) const {
  Executor copy = *this;
  copy.max_body_ = bytes;
  return copy;
}

Executor Executor::WithEgress(std::shared_ptr<const egress::Policy> policy) const {
  Executor copy = *this;
  copy.egress_ = std::move(policy);
  return copy;
}

Executor Executor::WithResolver(Resolver resolver) const {
  Executor copy = *this;
  copy.resolver_ = std::move(resolver);
  return copy;
}

l10n::Result<std::vector<std::string>> Executor::MissingVariables(
    const std::vector<apiclient::Variable>& variables, const apiclient::Request& request) const {
  const apiclient::Resolver resolver(variables, Dynamic);
  auto built = Build(resolver, "", request);
  if (!built) return std::unexpected(built.error());
  return std::move(built->missing);
}

l10n::Result<Result> Executor::Execute(const base::Context& ctx, const apiclient::Request& original,
                                       const std::vector<apiclient::Variable>& variables,
                                       std::shared_ptr<capture::Spool> spool) const {
  // Decide what goes out; only a request that cannot be built is an error.
  const apiclient::Request request = apiclient::Normalize(original);
  const apiclient::Resolver resolver(variables, Dynamic);
  auto built = Build(resolver, user_agent_, request);
  if (!built) return std::unexpected(built.error());
  const Outgoing& outgoing = built->request;
  const std::int64_t timeout_ms = request.settings.timeout_ms;

  PhaseClock clock;
  clock.start = now_();
  Result result = Opened(outgoing, clock.start);
  result.missing = built->missing;
  capture::Body capture({.name = capture::FileName(result.exchange.id, "response"),
                         .inline_limit = max_body_,
                         .stored_limit = capture::kDefaultStoredLimit,
                         .spool = std::move(spool)});

  // Send, following redirects.
  Hops hops = Follow(ctx.WithTimeout(std::chrono::milliseconds(timeout_ms)), resolver_,
                     egress_.get(), FirstHop(request, outgoing, egress_.get(), capture),
                     CredentialsOf(request, resolver, variables), clock);
  result.exchange.server.address = hops.server;

  // What came back, into the exchange.
  if (!hops.answer) {
    Unanswered(ctx, hops.failure, timeout_ms, clock, now_, result);
  } else {
    Answered(ctx, hops, timeout_ms, clock, now_, capture, result);
  }
  return result;
}

}  // namespace dravo::requester
