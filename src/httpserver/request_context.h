#pragma once

// What a request's context is to the proxy (internal): cancelled when its client goes away or the
// server closes the connection. Everything here runs on the connection's event loop, except the
// stop token, which blocking callbacks on other threads observe.

#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <utility>

namespace dravo::httpserver {

class RequestContext {
 public:
  RequestContext() = default;
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  bool cancelled() const { return cancelled_; }
  // A token for a wait on another thread; asking for it watches the client.
  std::stop_token stop_token() {
    WatchClient();
    // The stop state is made only for requests that wait this way.
    if (!stop_.stop_possible()) {
      stop_ = std::stop_source();
      if (cancelled_) stop_.request_stop();
    }
    return stop_.get_token();
  }

  // Runs every registered action once; later registrations run at once.
  void Cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (stop_.stop_possible()) stop_.request_stop();
    auto actions = std::move(actions_);
    actions_.clear();
    for (auto& [id, action] : actions) action();
  }

  // Registers an action for cancellation; the returned registration removes it when it goes.
  class Registration {
   public:
    Registration() = default;
    Registration(RequestContext* context, int id) : context_(context), id_(id) {}
    Registration(Registration&& other) noexcept
        : context_(std::exchange(other.context_, nullptr)), id_(other.id_) {}
    Registration& operator=(Registration&& other) noexcept {
      Reset();
      context_ = std::exchange(other.context_, nullptr);
      id_ = other.id_;
      return *this;
    }
    ~Registration() { Reset(); }
    void Reset() {
      if (context_) context_->actions_.erase(id_);
      context_ = nullptr;
    }

   private:
    RequestContext* context_ = nullptr;
    int id_ = 0;
  };

  // Registering watches the client: the request is about to wait on something else.
  [[nodiscard]] Registration OnCancel(std::function<void()> action) {
    WatchClient();
    if (cancelled_) {
      action();
      return {};
    }
    int id = ++next_id_;
    actions_.emplace(id, std::move(action));
    return Registration(this, id);
  }

  // Set by the connection: whether the client closed its side, looked at without reading, so
  // that a pipelined request or an unread body does not count as leaving. Waits ask it.
  std::function<bool()> client_gone;
  // Set by the connection: starts watching for the client going away, which cancels the request.
  // Only a request that waits on something other than its client needs it, so the first
  // registration or stop token asks for it; an answer written at once goes without.
  std::function<void()> watch_client;

  // Requests of clients outside the loopback are marked; their upstream connections are dialled
  // through the client guard.
  bool remote_client = false;
  // The client guard refused the upstream the request names: it was answered 403, and like every
  // refusal of the guard it is not recorded.
  bool refused = false;

 private:
  void WatchClient() {
    if (watch_asked_ || cancelled_ || !watch_client) return;
    watch_asked_ = true;
    watch_client();
  }

  bool cancelled_ = false;
  bool watch_asked_ = false;
  std::stop_source stop_{std::nostopstate};
  std::map<int, std::function<void()>> actions_;
  int next_id_ = 0;
};

}  // namespace dravo::httpserver
