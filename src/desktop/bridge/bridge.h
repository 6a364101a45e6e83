#pragma once

// The local server between the core and the front end: it serves the embedded front-end files on
// a loopback port and carries service calls and named events over one WebSocket ("/bridge").
//
// Access: see access.h. The page is opened at URL(), which carries the per-launch token; that
// load sets an HttpOnly, SameSite=Strict cookie with the token, so the page's later requests and
// its WebSocket handshake carry it without any script seeing it.
//
// Messages are JSON text frames.
//   front end -> core  {"type":"call","id":"<call id>","method":<method id>,"args":[...]}
//                      {"type":"cancel","id":"<call id>"}
//   core -> front end  {"type":"result","id":"<call id>","result":<JSON, null for none>}
//                      {"type":"error","id":"<call id>","error":{"message":"...",
//                        "detail":<the error marshaller's JSON, when it gave one>,
//                        "canceled":true (a canceled call), "unknownMethod":true (no such id)}}
//                      {"type":"event","name":"<event>","data":<JSON, absent for none>}
// A canceled call is answered at once with the cancellation error; its handler's context is
// cancelled and whatever it returns later is dropped. Calls of a connection that closes are
// cancelled the same way.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded.h"
#include "desktop/bridge/binding.h"
#include "l10n/error.h"

namespace dravo::bridge {

class Transfers;

struct Options {
  // The front end's files by path below the asset root; "index.html" is served at "/". The
  // bytes are referred to, not copied: they must outlive the bridge (embedded files do).
  std::vector<base::EmbeddedFile> assets;
  // The detail object of a failed call, as JSON; nothing keeps the plain message alone.
  std::function<std::optional<std::string>(const l10n::Error&)> marshal_error;
  // The port to listen on when it is free (0: any). The page's stored state belongs to its
  // origin, which includes the port, so the program asks for the port of its last run.
  std::uint16_t preferred_port = 0;
  // Threads that run the handlers, apart from the I/O thread.
  int workers = 8;
  // The one-time download and upload addresses served (transfers.h); none: no such address.
  std::shared_ptr<Transfers> transfers;
  // Runs on a handler's thread after it returned, before its reply is queued, so that events
  // its work caused elsewhere reach the page before the reply does.
  std::function<void()> before_reply;
};

class Bridge {
 public:
  // Listens on 127.0.0.1 on a port the system picks, with a fresh token, and starts serving.
  static l10n::Result<std::unique_ptr<Bridge>> Start(Binding binding, Options options);
  // Stops serving, cancels running calls and waits for their handlers.
  ~Bridge();
  // Stops serving and cancels running calls, then waits up to `grace` for their handlers. False
  // when one is still running then: a handler deaf to its cancellation keeps its thread, so the
  // bridge (and what the handlers use) must then stay until the process ends.
  bool Settle(std::chrono::milliseconds grace);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The page address with the token: http://127.0.0.1:<port>/?token=<token>.
  std::string URL() const;
  // The bridge's own origin, http://127.0.0.1:<port>.
  std::string Origin() const;
  std::uint16_t Port() const;
  const std::string& Token() const;

  // Sends a named event to every connected page, from any thread. `data` are JSON texts: none
  // gives an event without data, one gives that value, several give the list of them. An event
  // whose data is not JSON is dropped, and so is one sent while no page is connected.
  void Emit(std::string_view name, const std::vector<std::string>& data = {});
  // Whether a page is connected, from any thread: events sent while none is are dropped, so
  // their data need not be made. A page just connected counts a moment after its handshake.
  bool Connected() const;

  struct Impl;  // the server, in server.h

 private:
  explicit Bridge(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravo::bridge
