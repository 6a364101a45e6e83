#pragma once

// A prober for the run tests that holds its probes until the test lets them go.

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

#include "app/certchecks/check.h"

namespace dravo::app {

// Holds every probe until released or canceled; names ending in "gone.test" do not resolve
// and the reference host neither.
class GateProber final : public HostProber {
 public:
  void Release() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void WaitEntered() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_ > 0; });
  }
  std::chrono::milliseconds Deadline() const override { return std::chrono::seconds(5); }
  bool Online(const base::Context&, std::string_view) const override { return false; }
  std::vector<tlsprobe::Result> ProbeAll(const base::Context& ctx,
                                         const std::vector<tlsprobe::Target>& targets,
                                         const tlsprobe::Progress& progress) const override {
    {
      std::unique_lock lock(mu_);
      ++entered_;
      cv_.notify_all();
      std::stop_token token = ctx.token();
      cv_.wait(lock, token, [&] { return open_; });
    }
    std::vector<tlsprobe::Result> out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      tlsprobe::Result result;
      result.target = targets[i];
      if (ctx.Done()) {
        result.err = l10n::ContextError(ctx);
      } else if (targets[i].host.ends_with("gone.test")) {
        result.nxdomain = true;
      } else {
        result.ips = {"127.0.0.1"};
        result.err = l10n::Error::Plain("connection refused");
      }
      out.push_back(result);
      progress(i, out.back());
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable int entered_ = 0;
  bool open_ = false;
};

}  // namespace dravo::app
