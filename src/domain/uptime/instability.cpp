#include "domain/uptime/instability.h"

#include <algorithm>
#include <chrono>

namespace dravo::uptime {
namespace {

constexpr auto kHour = std::chrono::hours(1);
constexpr double kFailureShare = 0.05;

ServerShare& ShareOf(std::map<std::string, ServerShare>& servers, const std::string& server) {
  auto [it, added] = servers.try_emplace(server);
  if (added) it->second.server = server;
  return it->second;
}

}  // namespace

std::optional<Instability> InstabilityWatch::Add(const Beat& beat) {
  std::optional<Instability> ended;
  if (active_ && beat.at - last_failure_ >= kHour) ended = Close();
  const bool failed = beat.Failed();
  const bool run_start = failed && !last_failed_;
  last_failed_ = failed;
  WindowBeat entry{beat.at, failed, run_start, beat.server};
  Push(entry);
  if (active_) {
    Extend(entry);
  } else if (runs_ > 1 && static_cast<double>(failures_) >=
                              kFailureShare * static_cast<double>(recent_.size())) {
    Open();
  }
  return ended;
}

std::optional<Instability> InstabilityWatch::Current() const {
  if (!active_) return std::nullopt;
  return Window();
}

std::optional<Instability> InstabilityWatch::Finish() {
  if (!active_) return std::nullopt;
  return Close();
}

void InstabilityWatch::Push(WindowBeat beat) {
  const base::Time now = beat.at;
  failures_ += beat.failed;
  runs_ += beat.run_start;
  recent_.push_back(std::move(beat));
  while (!recent_.empty() && now - recent_.front().at >= kHour) {
    failures_ -= recent_.front().failed;
    runs_ -= recent_.front().run_start;
    recent_.pop_front();
  }
}

void InstabilityWatch::Open() {
  active_ = true;
  stats_ = {};
  tail_ = {};
  run_ = 0;
  streak_ = 0;
  auto first =
      std::find_if(recent_.begin(), recent_.end(), [](const WindowBeat& b) { return b.failed; });
  if (first != recent_.end()) from_ = first->at;
  for (auto it = first; it != recent_.end(); ++it) Extend(*it);
}

void InstabilityWatch::Extend(const WindowBeat& beat) {
  if (!beat.failed) {
    ++tail_.checks;
    ++ShareOf(tail_.servers, beat.server).checks;
    run_ = 0;
    return;
  }
  stats_.checks += tail_.checks;
  stats_.failures += tail_.failures;
  for (const auto& [server, share] : tail_.servers) {
    ServerShare& into = ShareOf(stats_.servers, server);
    into.checks += share.checks;
    into.failures += share.failures;
  }
  tail_ = {};
  ++stats_.checks;
  ++stats_.failures;
  ServerShare& share = ShareOf(stats_.servers, beat.server);
  ++share.checks;
  ++share.failures;
  last_failure_ = beat.at;
  streak_ = std::max(streak_, ++run_);
}

Instability InstabilityWatch::Window() const {
  Instability window;
  window.from = from_;
  window.to = last_failure_;
  window.checks = stats_.checks;
  window.failures = stats_.failures;
  window.streak = streak_;
  for (const auto& [server, share] : stats_.servers) window.servers.push_back(share);
  std::stable_sort(window.servers.begin(), window.servers.end(),
                   [](const ServerShare& a, const ServerShare& b) {
                     if (a.server.empty() != b.server.empty()) return b.server.empty();
                     if (a.failures != b.failures) return a.failures > b.failures;
                     return a.server < b.server;
                   });
  return window;
}

Instability InstabilityWatch::Close() {
  Instability window = Window();
  active_ = false;
  stats_ = {};
  tail_ = {};
  return window;
}

}  // namespace dravo::uptime
