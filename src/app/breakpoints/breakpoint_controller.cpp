#include "app/breakpoints/breakpoint_controller.h"

#include <algorithm>

#include "app/breakpoints/paused_exchange.h"
#include "app/shared/errors.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/traffic/id.h"

namespace dravo::app {
namespace {

// Held exchanges are named in the log without their query, which often carries secrets.
std::string LoggedURL(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

}  // namespace

bool LiveBreakpointController::Slot::Offer(const PauseDecision& offered) {
  {
    std::lock_guard lock(mu);
    if (decision) return false;
    decision = offered;
  }
  cv.notify_all();
  return true;
}

LiveBreakpointController::LiveBreakpointController(Deps deps) : deps_(std::move(deps)) {}

proxy::Decision LiveBreakpointController::Pause(std::stop_token stop, const proxy::Paused& paused) {
  Entry entry;
  PausedExchange& item = entry.item;
  item.paused_at = base::Now();
  item.id = traffic::NewID().String();
  item.exchange_id = paused.exchange_id;
  item.stage = paused.stage.String();
  item.method = paused.method;
  item.url = paused.url;
  item.status_code = paused.status_code;
  item.headers = ToPairs(paused.headers);
  item.body = paused.body;
  item.body_editable = paused.body_editable;
  item.body_size = paused.body_size;
  item.deadline =
      item.paused_at + std::chrono::duration_cast<std::chrono::nanoseconds>(deps_.timeout);
  auto slot = std::make_shared<Slot>();
  entry.slot = slot;
  const std::string id = item.id;
  PausedExchange shown = item;
  {
    std::unique_lock lock(mu_);
    if (pending_.size() >= kMaxPaused) {
      lock.unlock();
      deps_.logger.Warn("too many paused exchanges, exchange continued without pausing",
                        {{"url", LoggedURL(paused.url)}});
      return Unchanged(paused);
    }
    pending_.emplace(id, std::move(entry));
  }
  Notify(&shown, {});

  enum class End { kDecided, kTimedOut, kGone } end = End::kDecided;
  PauseDecision decision;
  {
    std::unique_lock lock(slot->mu);
    auto until = std::chrono::steady_clock::now() + deps_.timeout;
    bool decided =
        slot->cv.wait_until(lock, stop, until, [&] { return slot->decision.has_value(); });
    if (decided) {
      decision = *slot->decision;
    } else {
      end = stop.stop_requested() ? End::kGone : End::kTimedOut;
    }
  }
  {
    std::lock_guard lock(mu_);
    pending_.erase(id);
  }
  Notify(nullptr, id);

  switch (end) {
    case End::kTimedOut:
      deps_.logger.Info("paused exchange continued after timeout",
                        {{"url", LoggedURL(paused.url)}});
      return Unchanged(paused);
    case End::kGone:
      return Aborted();
    case End::kDecided:
      break;
  }
  return ToProxyDecision(paused, decision);
}

void LiveBreakpointController::ReleaseAll() {
  std::vector<std::shared_ptr<Slot>> slots;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, entry] : pending_) slots.push_back(entry.slot);
  }
  for (auto& slot : slots) (void)slot->Offer(PauseDecision{});
}

bool LiveBreakpointController::Holds(const traffic::ID& exchange) {
  const std::string text = exchange.String();
  std::lock_guard lock(mu_);
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const auto& entry) { return entry.second.item.exchange_id == text; });
}

l10n::Result<void> LiveBreakpointController::Resolve(const std::string& pause,
                                                     const PauseDecision& decision) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(mu_);
    if (auto it = pending_.find(pause); it != pending_.end()) slot = it->second.slot;
  }
  if (slot && slot->Offer(decision)) return {};
  return std::unexpected(kPauseNotFound);
}

std::vector<PausedExchange> LiveBreakpointController::Pending() {
  std::vector<PausedExchange> items;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, entry] : pending_) items.push_back(entry.item);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.paused_at < b.paused_at; });
  return items;
}

void LiveBreakpointController::Notify(const PausedExchange* item, const std::string& id) {
  if (deps_.events) deps_.events->Publish(BreakpointHeld{.paused = item, .pause = id});
}

l10n::Result<mocks::Breakpoints> LiveBreakpointController::Rules() {
  auto rules = deps_.rules();
  if (!rules) return std::unexpected(rules.error());
  return (*rules)->Current();
}

l10n::Result<mocks::Breakpoints> LiveBreakpointController::Change(
    const BreakpointRules::Change& change) {
  auto rules = deps_.rules();
  if (!rules) return std::unexpected(rules.error());
  return (*rules)->Update(change);
}

l10n::Result<mocks::Breakpoints> LiveBreakpointController::SaveRule(mocks::Breakpoint rule) {
  rule = rule.Normalize();
  if (rule.id.empty()) rule.id = traffic::NewID().String();
  if (auto valid = rule.Validate(); !valid) return std::unexpected(valid.error());
  return Change([&rule](const mocks::Breakpoints& list) -> l10n::Result<mocks::Breakpoints> {
    return list.With(rule);
  });
}

l10n::Result<mocks::Breakpoints> LiveBreakpointController::DeleteRule(const std::string& id) {
  return Change([&id](const mocks::Breakpoints& list) -> l10n::Result<mocks::Breakpoints> {
    auto [without, error] = list.Without(id);
    if (error) return std::unexpected(*error);
    return without;
  });
}

l10n::Result<mocks::Breakpoints> LiveBreakpointController::SetEnabled(bool on) {
  auto changed = Change([on](const mocks::Breakpoints& list) -> l10n::Result<mocks::Breakpoints> {
    mocks::Breakpoints next = list;
    next.enabled = on;
    return next;
  });
  if (changed && !on) ReleaseAll();
  return changed;
}

}  // namespace dravo::app
