#pragma once

// A mock server on one local port: plain HTTP and HTTPS on that same port, answers for local
// web pages across origins, replies chosen by a callback, misses explained as JSON problems,
// chaos carried out on the replies, and every served request reported once as a Hit. It knows
// nothing of workspaces: definitions, hits and chaos come and go through the callbacks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/chaos/decide.h"
#include "domain/mocks/fields.h"
#include "domain/mocks/rule.h"
#include "domain/mocks/server.h"
#include "domain/traffic/chaos.h"
#include "domain/traffic/header.h"
#include "l10n/error.h"
#include "platform/certs/issuer.h"
#include "platform/logging/logging.h"

namespace dravo::mockserver {

// A body as the reply opens it: read in order, closed when it goes.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Up to buffer.size() bytes; 0 at the end.
  virtual l10n::Result<std::size_t> Read(std::span<char> buffer) = 0;
};

struct OpenedBody {
  std::unique_ptr<BodyStream> stream;
  std::int64_t size = 0;
  // A body held in memory: the bytes themselves, sent and reported without a copy.
  std::shared_ptr<const std::string> bytes{};
};
using BodyOpener = std::function<l10n::Result<OpenedBody>()>;
// A body held in memory.
BodyOpener BytesBody(std::string bytes);
// A body file, opened for each reply.
BodyOpener FileBody(std::string path);

// The answer chosen for a request.
struct Reply {
  std::string id;  // the mock's
  std::string name;
  std::string method{};  // the endpoint's; empty: any method
  int status = 200;
  std::vector<mocks::Header> headers;  // in order; a name may repeat
  BodyOpener open;                     // none: no body
  std::chrono::nanoseconds delay{0};
};

using Responder = std::function<l10n::Result<Reply>(const mocks::Request& request)>;

// How a request ended.
using Outcome = std::string;
inline const Outcome kOutcomeMock = "mock";
inline const Outcome kOutcomeMissing = "missing";
inline const Outcome kOutcomeUnavailable = "unavailable";
inline const Outcome kOutcomePreflight = "preflight";
inline const Outcome kOutcomeAborted = "aborted";
inline const Outcome kOutcomeChaos = "chaos";

// The answer as sent.
struct HitResponse {
  traffic::Header header;
  std::int64_t size = 0;
  // Only when the whole body was kept: the very bytes sent, shared.
  std::shared_ptr<const std::string> body;
};

// One served request.
struct Hit {
  base::Time at{};
  std::string client;  // the host part of the remote address
  std::string method;
  std::string path;   // escaped
  std::string query;  // raw, without "?"
  int status = 0;     // 0: nothing was sent
  Outcome outcome;
  bool secure = false;
  std::string mock_id;
  std::string mock_name;
  std::chrono::nanoseconds duration{0};
  traffic::ChaosRef chaos;  // empty when no chaos acted
  std::optional<HitResponse> response;
};

// The chaos planned for one request and the mark to record with its effects.
struct Chaos {
  chaos::Plan plan;
  traffic::ChaosRef mark;
};
// Asked once per request that an endpoint answers; none: no chaos. Called concurrently.
using ChaosSource =
    std::function<std::optional<Chaos>(std::string_view method, std::string_view path)>;

// Leaf certificates for the given names.
using CertificateSource = std::function<l10n::Result<std::shared_ptr<const certs::TlsCertificate>>(
    const std::vector<std::string>& names)>;

struct Options {
  std::string address = "127.0.0.1";  // host or IP address to bind
  int port = 0;                       // 0: any free port (tests)
  logging::Logger logger;             // discards every record unless set
  Responder respond;                  // required
  // Called once per request as it ends, on its thread: keep it short.
  std::function<void(Hit&&)> on_hit;
  ChaosSource chaos;               // may be absent
  CertificateSource certificates;  // absent: plain HTTP only
  // Extra certificate names for clients that send no server name.
  std::vector<std::string> local_names;
  // Largest reply body whose copy goes into the hit; 0 or less keeps none.
  std::int64_t keep_body = 0;

  // Time limits. Read and write limits apply to each step of a transfer, so a slow but moving
  // transfer (a throttled chaos reply) is never cut.
  std::chrono::nanoseconds read_header_timeout = std::chrono::seconds(20);
  std::chrono::nanoseconds read_timeout = std::chrono::seconds(120);
  std::chrono::nanoseconds write_timeout = std::chrono::seconds(600);
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(90);
  // A new connection that sends nothing within it is dropped.
  std::chrono::nanoseconds first_byte_timeout = std::chrono::seconds(10);
  std::chrono::nanoseconds stop_timeout = std::chrono::seconds(5);
  // Open connections at once; with network access on, held and slowed requests must not
  // exhaust the process.
  std::size_t max_connections = 1024;
  // Event loops; 0: one per core, at most 4.
  int threads = 0;
};

// The port could not be bound. Find it with Find<ListenError>().
struct ListenError {
  int port = 0;
  l10n::Error cause;
};

// Some enabled endpoints with conditions cover the request, but none of their conditions held.
// Is(kNoMatchingMock) holds for it; find it with Find<MissError>().
struct MissError {
  mocks::Unmatched unmatched;
};
l10n::Error Miss(mocks::Unmatched unmatched);

// No endpoint answers.
extern const l10n::Error kNoMatchingMock;
// No workspace is open, or the server no longer exists.
extern const l10n::Error kMocksUnavailable;

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving; nothing when already running; a ListenError when binding fails.
  l10n::Result<void> Start();
  // Ends every wait and slowed transfer at once, lets the other requests finish within the
  // stop limit, then closes what is left. Nothing when stopped.
  l10n::Result<void> Stop();

  // The configured host and port; the host in brackets when it holds a colon.
  std::string Address() const;
  // The bound address while listening, else Address().
  std::string ListenAddress() const;
  // The bound port while listening, else the configured one.
  int Port() const;
  bool IsRunning() const;
  base::Time StartedAt() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravo::mockserver
