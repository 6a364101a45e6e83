/*
 * Turns the sets' schedules into due times and runs whatever is due from one loop thread. Load
 * fills the slots, DueNow copies out the due ones, Tick runs them one by one, and Advance, Checked
 * and Failed give a slot its next time. mu_ guards slots_ and woken_, and it is released while a
 * check runs, because the check reports back through Ran or Checked on the same thread. Checked,
 * Failed and Reload end with Wake, so that the loop measures its sleep again.
 */
#include "app/certchecks/schedule.h"

#include <date/tz.h>

#include <algorithm>
#include <future>

#include "app/certchecks/service.h"
#include "platform/storage/vault/cert_sets.h"

namespace dravo::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kLongestSleep = 60s;
constexpr auto kCatchUp = 30s;
constexpr auto kOfflineRetry = 1h;
constexpr auto kStopWarning = 5s;

std::optional<certcheck::Schedule> Schedulable(const certcheck::Set& set) {
  if (!set.schedule || set.hosts.empty() || !certcheck::Validate(set)) return std::nullopt;
  return set.schedule;
}

}  // namespace

base::Time CertScheduler::Slot::Due() const {
  return !base::IsZero(retry) && retry < next ? retry : next;
}

CertScheduler::CertScheduler(CertScheduleDeps deps)
    : deps_(std::move(deps)), ctx_(stop_.get_token()) {}

CertScheduler::~CertScheduler() { Stop(); }

void CertScheduler::Start() {
  Load(true);
  loop_ = std::thread([this] { Loop(); });
}

void CertScheduler::Stop() {
  stop_.request_stop();
  if (!loop_.joinable()) return;
  {
    std::unique_lock lock(mu_);
    woken_ = true;
  }
  wake_.notify_all();
  // Joined whatever it takes, so no loop outlives the checks it calls; a slow end is logged.
  auto ended = std::async(std::launch::async, [this] { loop_.join(); });
  if (ended.wait_for(kStopWarning) != std::future_status::ready)
    deps_.logger.Warn("certificate schedule did not stop in time");
  ended.wait();
}

void CertScheduler::Reload() {
  Load(false);
  Wake();
}

void CertScheduler::Wake() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ so that a loop between testing woken_ and going to sleep cannot miss it.
    woken_ = true;
  }
  wake_.notify_all();
}

void CertScheduler::Load(bool first) {
  auto listing = deps_.session->CertSets().Scan();
  if (!listing) {
    deps_.logger.Warn("read certificate sets for schedule", {{"error", listing.error()}});
    // The slots stay as they were, so a failed read costs no planned run on a reload.
    return;
  }
  std::map<certcheck::SetID, certcheck::Snapshot> headlines;
  if (certcheck::Snapshots* runs = deps_.session->CertRuns()) {
    auto read = runs->Headlines(ctx_.WithoutCancel());
    if (!read) {
      deps_.logger.Warn("read certificate snapshots for schedule", {{"error", read.error()}});
      return;
    }
    headlines = std::move(*read);
  }
  const base::Time now = deps_.now();
  const date::time_zone& zone = *deps_.zone();
  const std::string zone_name(zone.name());

  std::lock_guard lock(mu_);
  std::map<certcheck::SetID, Slot> kept;
  for (vault::CertSetEntry& entry : listing->entries) {
    const certcheck::Set set = certcheck::Normalize(entry);
    auto schedule = Schedulable(set);
    if (!schedule) continue;
    // An edit that leaves schedule and zone alone keeps the slot with its retry and catch-up; a
    // new zone forces new times, since the same hour then means another moment.
    if (auto at = slots_.find(set.id); !first && at != slots_.end() &&
                                       at->second.schedule == *schedule &&
                                       at->second.zone == zone_name) {
      kept[set.id] = at->second;
      continue;
    }
    Slot slot{.schedule = *schedule, .zone = zone_name, .next = {}, .retry = {}, .catch_up = false};
    const auto last = headlines.find(set.id);
    const bool checked = last != headlines.end();
    if (checked) slot.next = certcheck::NextAfterCheck(*schedule, last->second.checked_at, zone);
    if (first) {
      // A daily set last checked three days ago has its next time in the past, so it runs 30 s
      // from now. One without a snapshot does too.
      if (!checked || base::IsZero(slot.next) || slot.next <= now) {
        slot.next = now + kCatchUp;
        slot.catch_up = true;
      }
    } else if (!checked || slot.next <= now) {
      // A reload does not catch up: a time that has passed gives way to the next regular one.
      slot.next = certcheck::Next(*schedule, now, zone);
    }
    kept[set.id] = slot;
  }
  slots_ = std::move(kept);
}

std::chrono::nanoseconds CertScheduler::WaitLocked() const {
  std::chrono::nanoseconds wait = kLongestSleep;
  // DueNow returns nothing while inactive, so an overdue slot would give a wait of 0 and spin the
  // loop.
  if (!deps_.active()) return wait;
  const base::Time now = deps_.now();
  for (const auto& [id, slot] : slots_)
    wait = std::min(wait, std::max<std::chrono::nanoseconds>(slot.Due() - now, 0ns));
  return wait;
}

void CertScheduler::Loop() {
  std::unique_lock lock(mu_);
  std::stop_token token = stop_.get_token();
  while (!token.stop_requested()) {
    // Cleared before Tick, so a Wake during a long check still ends the following wait at once.
    woken_ = false;
    lock.unlock();
    Tick();
    lock.lock();
    wake_.wait_for(lock, token, WaitLocked(), [&] { return woken_; });
  }
}

std::vector<CertScheduler::Due> CertScheduler::DueNow() {
  if (!deps_.active()) return {};
  const base::Time now = deps_.now();
  std::vector<std::pair<base::Time, Due>> due;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, slot] : slots_)
      if (slot.Due() <= now) due.emplace_back(slot.Due(), Due{.id = id, .planned = slot.next});
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.id.String() < b.second.id.String();
  });
  std::vector<Due> out;
  for (auto& [at, slot] : due) out.push_back(std::move(slot));
  return out;
}

void CertScheduler::Tick() {
  for (const auto& [id, planned] : DueNow()) {
    if (ctx_.Done()) return;
    if (deps_.busy(id)) {
      // The run already under way stands in for this one: the empty result counts as a success,
      // moves next on and drops the retry.
      Advance(id, {}, planned);
      continue;
    }
    l10n::Result<void> ran = deps_.check(ctx_, id);
    // Only a stop of the scheduler leaves the slot untouched; a run canceled by hand is logged and
    // advances like other failures.
    if (!ran && l10n::IsCanceled(ran.error()) && ctx_.Done()) return;
    if (!ran) {
      deps_.logger.Info("scheduled certificate check failed",
                        {{"set", id.String()}, {"error", ran.error()}});
    }
    Advance(id, ran, planned);
  }
}

void CertScheduler::Advance(const certcheck::SetID& id, const l10n::Result<void>& ran,
                            std::optional<base::Time> planned) {
  const base::Time now = deps_.now();
  const date::time_zone& zone = *deps_.zone();
  std::lock_guard lock(mu_);
  auto at = slots_.find(id);
  if (at == slots_.end()) return;
  Slot& slot = at->second;
  // When a retry runs, next is still ahead and stays. After a daily 09:00 run, Ran moves next to
  // tomorrow, and the loop's later call with planned 09:00 finds another time and leaves it.
  if (slot.next <= now && (!planned || slot.next == *planned)) {
    slot.next = certcheck::Next(slot.schedule, now, zone);
    slot.catch_up = false;
  }
  // The second word of one run keeps the retry that the first set and the page was told.
  if (ran || base::IsZero(slot.retry) || slot.retry <= now) {
    // RetryLocked only sets a retry, so a past one must go first or the slot would stay due on
    // each pass.
    slot.retry = {};
    RetryLocked(slot, ran, now);
  }
}

void CertScheduler::Ran(const certcheck::SetID& id, const l10n::Result<void>& ran) {
  Advance(id, ran);
}

void CertScheduler::RetryLocked(Slot& slot, const l10n::Result<void>& ran, base::Time now) {
  if (!ran && (ran.error().Is(kOfflineKept) || ran.error().Is(kOfflineNotRun))) {
    const base::Time retry = now + kOfflineRetry;
    // A run offline at 10:00 is tried at 11:00, unless the regular time comes by then, as with
    // next at 10:30.
    if (retry < slot.next) slot.retry = retry;
  }
}

void CertScheduler::Failed(const certcheck::SetID& id, const l10n::Error& error) {
  const base::Time now = deps_.now();
  {
    std::lock_guard lock(mu_);
    auto at = slots_.find(id);
    if (at == slots_.end()) return;
    RetryLocked(at->second, std::unexpected(error), now);
  }
  Wake();
}

void CertScheduler::Checked(const certcheck::SetID& id, base::Time checked_at) {
  const base::Time now = deps_.now();
  const date::time_zone& zone = *deps_.zone();
  {
    std::lock_guard lock(mu_);
    auto at = slots_.find(id);
    if (at == slots_.end()) return;
    Slot& slot = at->second;
    slot.retry = {};
    slot.catch_up = false;
    slot.next = certcheck::NextAfterCheck(slot.schedule, checked_at, zone);
    if (slot.next <= now) slot.next = certcheck::Next(slot.schedule, now, zone);
  }
  Wake();
}

CertNextRun CertScheduler::NextRun(const certcheck::SetID& id) {
  if (!deps_.active()) return {};
  std::lock_guard lock(mu_);
  auto at = slots_.find(id);
  if (at == slots_.end()) return {};
  const Slot& slot = at->second;
  // Due differs from next only when the retry comes first, so the offline reason wins over the
  // catch-up one.
  const bool retry = slot.Due() != slot.next;
  return {.at = slot.Due(),
          .reason = std::string(retry           ? kNextRunRetryOffline
                                : slot.catch_up ? kNextRunCatchUp
                                                : std::string_view())};
}

}  // namespace dravo::app
