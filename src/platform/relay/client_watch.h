#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/capture/reader.h"

namespace dravo::relay {

// The read side of a tunnel connection as the client watch needs it.
class WatchedConnection {
 public:
  enum class Peek {
    kData,         // the client sent more (a pipelined request); the byte stays buffered
    kInterrupted,  // Interrupt was called
    kClosed,       // the client closed or reset the connection, or reading failed
  };

  virtual ~WatchedConnection() = default;
  // Blocks until a byte can be read without taking it, the connection ends, or Interrupt.
  virtual Peek PeekByte() = 0;
  // Makes a running or a later PeekByte return kInterrupted, like a read deadline in the past;
  // the connection's owner clears it before its next read.
  virtual void Interrupt() = 0;
};

// Cancels a tunnel request when its client goes away while the upstream server is still busy.
// Nothing else reads the connection while the watch runs: the request body has been read to
// its end, and the next request head is read only after Stop.
class ClientWatch {
 public:
  // The request's cancellation is derived from `parent`: stopping that stops the request too.
  explicit ClientWatch(WatchedConnection& connection, std::stop_token parent = {});
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;
  ~ClientWatch() { Stop(); }

  // The cancellation of the upstream request.
  std::stop_token token() const { return source_.get_token(); }

  // Starts watching, unless already started or stopped.
  void Start();
  // Ends the watch, waits for its thread and cancels the request.
  void Stop();

 private:
  WatchedConnection& connection_;
  std::stop_source source_;
  std::optional<std::stop_callback<std::function<void()>>> parent_;
  std::mutex mu_;
  bool started_ = false;
  bool stopped_ = false;
  std::jthread thread_;
};

// A request body that starts its watch once it has been read to its end.
class WatchedBody : public capture::Reader {
 public:
  WatchedBody(std::shared_ptr<capture::Reader> body, ClientWatch& watch)
      : body_(std::move(body)), watch_(watch) {}
  capture::ReadResult Read(std::span<char> buffer) override;
  void Close() override { body_->Close(); }

 private:
  std::shared_ptr<capture::Reader> body_;
  ClientWatch& watch_;
};

// Watches the client of one tunnel request. A request with a body (`body` not null) gets it
// wrapped so the watch starts at its end; one without starts the watch at once.
struct Watched {
  std::unique_ptr<ClientWatch> watch;
  std::shared_ptr<capture::Reader> body;  // null when the request has none
};
Watched WatchClient(std::shared_ptr<capture::Reader> body, WatchedConnection& connection,
                    std::stop_token parent = {});

}  // namespace dravo::relay
