#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "domain/traffic/body.h"
#include "domain/traffic/chaos.h"
#include "domain/traffic/failure.h"
#include "domain/traffic/header.h"
#include "domain/traffic/url.h"
#include "domain/traffic/vocabulary.h"

namespace dravo::traffic {

struct Summary;  // summary.h

// The requesting side.
struct Client {
  std::string address{};  // host and port as the connection reports them
  std::string process{};  // the local process that owns the connection, when known

  friend bool operator==(const Client&, const Client&) = default;
};

// The upstream connection that was used.
struct Server {
  std::string address{};  // host and port of its remote end; empty when none was made

  friend bool operator==(const Server&, const Server&) = default;
};

struct Request {
  std::string method{};
  std::optional<URL> url{};
  std::string proto{};  // "HTTP/1.1", "HTTP/2.0"
  Header headers{};
  Body body{};
  bool truncated = false;  // the recorded body holds fewer bytes than were sent

  friend bool operator==(const Request&, const Request&) = default;
};

struct Response {
  int status_code = 0;
  std::string proto{};
  Header headers{};
  Header trailers{};  // received after the body
  Body body{};
  bool truncated = false;

  friend bool operator==(const Response&, const Response&) = default;
};

// Durations in nanoseconds. DNS, Connect and TLS are phases of an outbound connection of the
// requester; time held at breakpoints is left out.
struct Timing {
  std::int64_t dns = 0;
  std::int64_t connect = 0;
  std::int64_t tls = 0;
  std::int64_t time_to_first_byte = 0;
  std::int64_t total = 0;

  friend bool operator==(const Timing&, const Timing&) = default;
};

// The mock that answered, if any.
struct MockRef {
  std::string id{};
  std::string name{};
  std::string set_id{};
  std::string set_name{};

  bool Applied() const { return !id.empty(); }
  friend bool operator==(const MockRef&, const MockRef&) = default;
};

// The chain run that sent the exchange, if any.
struct ChainRef {
  std::string chain_id{};
  std::string chain_name{};
  std::string run_id{};
  int run = 0;
  int step = 0;

  bool Present() const { return !run_id.empty(); }
  friend bool operator==(const ChainRef&, const ChainRef&) = default;
};

// Totals of a WebSocket stream.
struct Stream {
  std::int64_t messages_in = 0;
  std::int64_t messages_out = 0;
  std::int64_t bytes_in = 0;
  std::int64_t bytes_out = 0;
  std::int64_t dropped = 0;   // relayed but not recorded
  std::int64_t duration = 0;  // nanoseconds

  // No message and no byte passed (drops and duration do not count).
  bool Empty() const {
    return messages_in == 0 && messages_out == 0 && bytes_in == 0 && bytes_out == 0;
  }
  friend bool operator==(const Stream&, const Stream&) = default;
};

// One recorded WebSocket message.
struct Message {
  ID exchange_id{};
  std::int64_t sequence = 0;  // per exchange, from 1
  MessageDirection direction{};
  MessageKind kind{};
  std::int64_t size = 0;    // the payload size
  std::int64_t offset = 0;  // nanoseconds since the stream started
  std::string body{};       // the bytes kept, possibly fewer than `size`
  bool truncated = false;

  friend bool operator==(const Message&, const Message&) = default;
};

// One recorded request and its response. A plain value: every copy owns all of its parts, so a
// writer may go on changing an exchange after handing a copy to others.
struct Exchange {
  ID id{};
  Origin origin{};
  Scheme scheme{};
  State state{};
  traffic::Client client{};
  traffic::Server server{};
  traffic::Request request{};
  std::optional<traffic::Response> response{};  // what the client received
  // The real upstream answer when chaos failed the exchange after the server had answered.
  std::optional<traffic::Response> upstream{};
  std::optional<traffic::Failure> failure{};  // set on every failed exchange
  base::Time started_at{};
  traffic::Timing timing{};
  MockRef mock{};
  traffic::Intervention intervention{};
  std::optional<traffic::Stream> stream{};  // WebSocket exchanges
  ChaosRef chaos{};
  ChainRef chain{};

  // The URL's host with its port; empty without a URL.
  std::string Host() const;
  // The escaped path ("/" when empty) and "?" with the raw query when there is one.
  std::string Path() const;
  int StatusCode() const { return response ? response->status_code : 0; }
  std::int64_t ResponseSize() const { return response ? response->body.size : 0; }
  bool IsFailed() const { return state == kStateFailed; }
  traffic::StatusClass StatusClass() const;
  // The list row of the exchange with that sequence number (summary.h).
  traffic::Summary Summary(std::int64_t sequence) const;

  friend bool operator==(const Exchange&, const Exchange&) = default;
};

// The list class of a state and status code (0 without a response).
StatusClass ClassOf(const State& state, int status_code);

}  // namespace dravo::traffic
