#pragma once

// The records the proxy passes between its owner's intervention callbacks (breakpoint holds, mock
// stubs, chaos) and the steps that carry them out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/traffic/chaos.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/header.h"
#include "domain/traffic/term.h"
#include "l10n/error.h"

namespace dravo::proxy {

using PauseStage = traffic::Term<struct PauseStageTag>;
inline const PauseStage kPauseRequest{"request"};
inline const PauseStage kPauseResponse{"response"};

// What a breakpoint hold shows.
struct Paused {
  std::string exchange_id;
  PauseStage stage;
  std::string method;
  std::string url;
  int status_code = 0;  // response stage only
  traffic::Header headers;
  // Filled only when the whole body was read within 1 MiB, is valid UTF-8 and not encoded.
  std::string body;
  bool body_editable = false;
  // The bytes read when the whole body fitted, else the declared length.
  std::int64_t body_size = 0;
};

// The answer to a hold.
struct Decision {
  bool abort = false;
  std::string method;  // empty keeps the method
  // Used only when it parses with a scheme and a host; then it replaces the Host too.
  std::string url;
  int status_code = 0;                     // response stage
  std::optional<traffic::Header> headers;  // none keeps the headers
  std::string body;
  bool body_changed = false;  // replaces the body only when it was editable
};

// What the mock responder is asked with.
struct StubRequest {
  std::string method;
  std::string host;  // without port
  std::string path;  // escaped
  std::map<std::string, std::vector<std::string>> query;
  std::string content_type;
  // Hands the function it is given the request body, or nothing when it is larger than 256 KiB,
  // unreadable or content-encoded, on a thread off the I/O threads once the body was read ahead.
  // Read on first call; later calls give the same answer. Nothing is read for a call made after
  // the responder answered.
  std::function<void(std::function<void(std::optional<std::string>)>)> body;
};

struct StubHeader {
  std::string name;
  std::string value;
};

// A source of body bytes read from one thread at a time; a read of 0 bytes is the end.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual l10n::Result<std::size_t> Read(std::span<char> buffer) = 0;
};

struct OpenedBody {
  std::unique_ptr<BodyReader> reader;
  std::int64_t size = 0;
};

// Opens a stub's body; called at most once per answer.
using BodyOpener = std::function<l10n::Result<OpenedBody>()>;

// A mock answer given in place of the upstream server.
struct Stub {
  std::string id;
  std::string name;
  std::string set_id;
  std::string set_name;
  int status = 0;
  std::vector<StubHeader> headers;
  BodyOpener open;  // may be empty
  std::chrono::nanoseconds delay{0};
};

struct ChaosError {
  int status = 0;
  std::chrono::nanoseconds retry_after{0};
  traffic::ChaosMoment moment;
};

struct ChaosNetwork {
  traffic::ChaosNetworkKind kind;  // drop, hang, cut-body
  traffic::ChaosMoment moment;
  std::chrono::nanoseconds hang{0};
};

struct ChaosSpeed {
  std::string preset;
  int down_kbps = 0;
  int up_kbps = 0;
  std::chrono::nanoseconds latency{0};
};

// The chaos chosen for one exchange.
struct ChaosPlan {
  std::chrono::nanoseconds request_delay{0};
  std::chrono::nanoseconds response_delay{0};
  std::optional<ChaosError> error;
  std::optional<ChaosNetwork> network;
  std::optional<ChaosSpeed> speed;
  // Records an applied effect on the exchange.
  std::function<void(traffic::Exchange&, const traffic::ChaosEffect&)> mark;

  // "after" for a cut body, else the network failure's moment, else the error's, else empty.
  traffic::ChaosMoment Moment() const;
  bool FailsBeforeServer() const;
  bool FailsAfterServer() const;
  bool Cuts() const;
  // Calls `mark` when it is set.
  void Mark(traffic::Exchange& exchange, const traffic::ChaosEffect& effect) const;
};

}  // namespace dravo::proxy
