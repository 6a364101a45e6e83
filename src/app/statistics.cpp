// Usage statistics: the policy over the measurement-protocol client.

#include "app/hooks/statistics.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <list>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "app/shared/product.h"
#include "base/context.h"
#include "platform/crash/crash.h"
#include "platform/metrika/metrika.h"
#include "platform/osversion/osversion.h"

#ifndef DRAVO_METRIKA_COUNTER
// Built-in counter when the build names none; a non-empty VARNHOLT_METRIKA_COUNTER takes
// precedence over it at run time.
#define DRAVO_METRIKA_COUNTER ""
#endif
#ifndef DRAVO_METRIKA_TOKEN
#define DRAVO_METRIKA_TOKEN ""
#endif

namespace dravo::app {

const l10n::Error kStatisticsUnavailable =
    l10n::Error::Sentinel("core.statistics.error.unavailable");

namespace {

constexpr std::string_view kPagesBase = "https://varnholt.example/dravo/";
// An active window sends a hit every 5 minutes, well inside the 30 of kVisitLasts, so a visit
// expires only after a real silence such as a window left inactive or a sleeping machine.
constexpr auto kActivityEvery = std::chrono::minutes(5);
constexpr auto kVisitLasts = std::chrono::minutes(30);
// Both crash limits hold per RealStatistics object and are not stored. They apply in ReportCrash;
// SendCoreCrash passes them by.
constexpr int kMaxCrashes = 5;
constexpr auto kCrashesApart = std::chrono::seconds(10);

struct SectionTitle {
  std::string_view id;
  std::string_view title;
};
constexpr std::array<SectionTitle, 7> kSections{{{"traffic", "Traffic"},
                                                 {"api-client", "Requests"},
                                                 {"mocks", "Mocks"},
                                                 {"mock-servers", "Mock servers"},
                                                 {"monitoring", "Monitoring"},
                                                 {"notes", "Notes"},
                                                 {"settings", "Settings"}}};

const SectionTitle* FindSection(std::string_view id) {
  for (const auto& s : kSections) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// A variable that is set but empty counts as unset, so an empty value can't switch off a built-in
// one.
std::string EnvOr(const char* name, std::string_view built_in) {
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0') return value;
  return std::string(built_in);
}

// One to 20 ASCII digits. A stored "granted" whose number fails this check counts as no consent,
// and the next SetConsent(true) replaces the number.
bool ValidInstallId(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         id.size() <= 20;
}

// "name.js:line:column" with 1 to 7 digits each.
bool ScriptPosition(std::string_view text) {
  // For "index-a0.js:1:2" the name is "index-a0" and rest is "1:2". "my app.js:1:2" fails on the
  // space, "app.js:1" for want of a second number, and "app.js:1:2:3" because "2:3" is not all
  // digits.
  const auto js = text.find(".js:");
  if (js == std::string_view::npos || js == 0) return false;
  for (char c : text.substr(0, js)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-')) {
      return false;
    }
  }
  std::string_view rest = text.substr(js + 4);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 7 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(rest.substr(0, colon)) && digits(rest.substr(colon + 1));
}

// Background tasks and one-shot timers on threads of their own, joined when the set goes.
class Tasks {
 public:
  ~Tasks() { JoinAll(); }

  // Finished threads are reaped here, so the list doesn't grow with each hit. A task may itself
  // call Spawn, as Tick does through Reschedule: its own done flag is still false then, so Reap
  // never joins the calling thread.
  void Spawn(std::function<void(std::stop_token)> work) {
    std::lock_guard lock(mu_);
    Reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::jthread([work = std::move(work), done](std::stop_token stop) {
                          work(stop);
                          // Set as the last step of the thread, which keeps the join in Reap
                          // short. The flag is shared because the thread and its list entry both
                          // need it.
                          done->store(true);
                        }),
                        done});
  }

  // The returned function cancels the wait, as does StopAll through the thread's own token.
  // Neither recalls fn once the sleep has ended, so the caller must cope with a late call; Tick
  // does so by generation.
  std::function<void()> After(std::chrono::nanoseconds delay, std::function<void()> fn) {
    auto stop = std::make_shared<std::stop_source>();
    Spawn([delay, fn = std::move(fn), stop](std::stop_token own) {
      std::stop_callback follow(own, [stop] { stop->request_stop(); });
      if (!base::SleepFor(base::Context(stop->get_token()), delay)) return;
      fn();
    });
    return [stop] { stop->request_stop(); };
  }

  // Reaches only work that heeds its own stop token. The sends started by Dispatch ignore theirs
  // and follow send_ instead, so Close needs Halt as well.
  void StopAll() {
    std::lock_guard lock(mu_);
    for (auto& t : threads_) t.thread.request_stop();
  }

  void JoinAll() {
    // The entries are moved out so that mu_ is free during the joins: a timer that is just firing
    // may still call Spawn, which takes mu_. Must not be called from a task, which would then join
    // itself.
    std::list<Entry> all;
    {
      std::lock_guard lock(mu_);
      all.swap(threads_);
    }
    for (auto& t : all) {
      if (t.thread.joinable()) t.thread.join();
    }
  }

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Reap() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mu_;
  std::list<Entry> threads_;
};

// mu_ guards the changing state, and the methods split by it: the public ones that change state
// lock it, the private helpers expect it held. The network work runs on threads of tasks_ without
// the lock, on copies made by Dispatch.
class RealStatistics final : public Statistics, private StatisticsLocked {
 public:
  RealStatistics(config::Store& settings, logging::Logger logger, StatisticsOptions options)
      : config_(settings),
        logger_(std::move(logger)),
        client_(options.endpoint, options.counter, options.token),
        available_(client_.Configured()),
        version_(options.version.empty() ? std::string(ProgramVersion()) : options.version),
        now_(options.now ? std::move(options.now) : [] { return base::Now(); }),
        after_(std::move(options.after)),
        os_version_fn_(options.os_version ? std::move(options.os_version)
                                          : [] { return osversion::Current(); }) {
    // The default timer touches tasks_ only when called, so it may be set up around a member that
    // is declared last.
    if (!after_) {
      after_ = [this](std::chrono::nanoseconds d, std::function<void()> fn) {
        return tasks_.After(d, std::move(fn));
      };
    }
    send_ = std::make_shared<std::stop_source>();
  }
  ~RealStatistics() override { Close(); }

  // Takes no lock, because SetConsent calls it with the non-recursive mu_ held. The consent is the
  // stored text, which can read "granted" while GrantedLocked refuses, for example after Close.
  StatisticsState State() const override {
    return {.available = available_, .consent = config_.Current().statistics.consent};
  }

  l10n::Result<StatisticsState> SetConsent(bool granted) override {
    // Only a grant needs a configured client; a refusal can be recorded without one.
    if (granted && !available_) return std::unexpected(kStatisticsUnavailable);
    std::lock_guard lock(mu_);
    if (granted) {
      if (GrantedLocked()) return State();
      auto id = metrika::NewClientID();
      if (!id) return std::unexpected(id.error());
      // Consent and number go into one update, so that no "granted" is stored without its number.
      // The hook and the first hit follow only when the update succeeded.
      auto updated = config_.Update([&](config::Config& c) {
        c.statistics.consent = "granted";
        c.statistics.install_id = *id;
      });
      if (!updated) return std::unexpected(updated.error());
      // The hook runs with mu_ held, so it must not call back into methods that lock it.
      if (on_consent_) on_consent_(true);
      if (!section_.empty()) SendPageView();
      Reschedule();
      return State();
    }
    // Comes before the update, so that hits in flight and the timer stop even if the settings
    // can't be written. For the same reason the hook hears of the withdrawal before the result is
    // checked.
    Halt();
    auto updated = config_.Update([](config::Config& c) {
      c.statistics.consent = "denied";
      c.statistics.install_id.clear();
    });
    if (on_consent_) on_consent_(false);
    if (!updated) return std::unexpected(updated.error());
    return State();
  }

  void OpenSection(std::string_view section) override {
    // Unknown ids are dropped here, so section_ is either empty or an id from kSections.
    if (FindSection(section) == nullptr) return;
    std::lock_guard lock(mu_);
    if (section == section_) return;
    // Remembered without consent too: a later grant sends the view of the section that is open by
    // then.
    section_ = std::string(section);
    if (GrantedLocked()) {
      SendPageView();
      Reschedule();
    }
  }

  void SetActive(bool active) override {
    std::lock_guard lock(mu_);
    if (active == active_) return;
    active_ = active;
    // With the last hit 10 minutes old, coming back sends nothing; at 40 minutes a new visit
    // starts with a page view. The view must precede Reschedule's next tick, 5 minutes away.
    if (active && GrantedLocked() && !section_.empty() && VisitExpired()) SendPageView();
    Reschedule();
  }

  bool ReportInterfaceError(std::string_view location) override {
    if (!ScriptPosition(location)) return false;
    return ReportCrash("ui", location);
  }

  bool ReportCrash(std::string_view kind, std::string_view location) override {
    // The kind "core" is refused here: a crash of an earlier run goes through Locked and
    // SendCoreCrash, which carry that run's version.
    if ((kind != "ui" && kind != "core-panic") || !crash::ValidLocation(location)) return false;
    std::lock_guard lock(mu_);
    if (!GrantedLocked()) return false;
    std::string text = std::string(kind) + " " + std::string(location);
    const base::Time now = now_();
    // Refused reports change no state, so one that came too soon may be sent later. Reports at 0,
    // 11, 22, 33 and 44 seconds with different texts pass; a sixth at 55 meets the limit of 5.
    if (seen_.contains(text) || crashes_sent_ >= kMaxCrashes) return false;
    if (crashes_sent_ > 0 && now - last_crash_ < kCrashesApart) return false;
    seen_.insert(text);
    ++crashes_sent_;
    last_crash_ = now;
    Dispatch("crash", [kind = std::string(kind), location = std::string(location)](
                          const metrika::Client& client, const base::Context& ctx,
                          const std::string& id, const metrika::Visit& visit) {
      return client.SendCrash(ctx, {id, kind, location, visit});
    });
    // True means that the hit was started, not that it arrived; a failed send still uses up its
    // place.
    return true;
  }

  void Close() override {
    {
      // closed_ makes GrantedLocked false from here on, so no new hit or timer starts. The lock
      // must be released before the joins, since a Tick on one of those threads may be waiting for
      // it.
      std::lock_guard lock(mu_);
      if (closed_) return;
      closed_ = true;
      Halt();
    }
    tasks_.StopAll();
    tasks_.JoinAll();
  }

  void OnConsent(std::function<void(bool)> hook) override {
    std::lock_guard lock(mu_);
    on_consent_ = std::move(hook);
  }

  // Makes the consent check and the send one step that SetConsent can't come between. work must
  // use the object it is given: the locking methods of Statistics would deadlock here.
  void Locked(const std::function<void(StatisticsLocked&)>& work) override {
    std::lock_guard lock(mu_);
    work(*this);
  }

  std::pair<std::string, std::string> CrashHeader() const override {
    return {version_, StatisticsChannel(version_, config_.Current().updates.channel)};
  }

 private:
  using SendFn = std::function<l10n::Result<void>(const metrika::Client&, const base::Context&,
                                                  const std::string&, const metrika::Visit&)>;

  bool Granted() const override { return GrantedLocked(); }
  // Checks neither consent nor limits; the caller asks Granted() inside the same Locked call. An
  // empty version or channel is replaced by this run's in Dispatch.
  void SendCoreCrash(const std::string& location, const std::string& version,
                     const std::string& channel) override {
    Dispatch(
        "core crash",
        [location](const metrika::Client& client, const base::Context& ctx, const std::string& id,
                   const metrika::Visit& visit) {
          return client.SendCrash(ctx, {id, "core", location, visit});
        },
        version, channel);
  }

  bool GrantedLocked() const {
    if (!available_ || closed_) return false;
    const config::Config c = config_.Current();
    return c.statistics.consent == "granted" && ValidInstallId(c.statistics.install_id);
  }

  // Dispatch renews last_hit_, so this must be asked before a hit is dispatched, as Tick does for
  // SendActive.
  bool VisitExpired() const {
    return last_hit_ == base::Time{} || now_() - last_hit_ >= kVisitLasts;
  }

  std::string PageOf(const std::string& section) const { return std::string(kPagesBase) + section; }

  void SendPageView() {
    const SectionTitle* s = FindSection(section_);
    if (s == nullptr) return;
    Dispatch("section view", PageViewFn(PageOf(section_), std::string(s->title)));
  }

  static SendFn PageViewFn(std::string page, std::string title) {
    return [page, title](const metrika::Client& client, const base::Context& ctx,
                         const std::string& id, const metrika::Visit& visit) {
      return client.SendPageView(ctx, {id, page, title, visit});
    };
  }

  void SendActive(bool expired) {
    const SectionTitle* s = FindSection(section_);
    std::string page = PageOf(section_);
    SendFn event = [page](const metrika::Client& client, const base::Context& ctx,
                          const std::string& id, const metrika::Visit& visit) {
      return client.SendEvent(ctx, {id, "active", page, visit});
    };
    if (!expired) {
      Dispatch("activity", std::move(event));
      return;
    }
    SendFn view = PageViewFn(page, s ? std::string(s->title) : "");
    // View and event share one task because separate tasks may arrive in any order. If the view
    // fails, the event is not sent.
    Dispatch("activity after silence",
             [view, event](const metrika::Client& client, const base::Context& ctx,
                           const std::string& id, const metrika::Visit& visit) {
               auto viewed = view(client, ctx, id, visit);
               if (!viewed) return viewed;
               return event(client, ctx, id, visit);
             });
  }

  void Reschedule() {
    if (stop_timer_) stop_timer_();
    stop_timer_ = nullptr;
    if (!active_ || section_.empty() || !GrantedLocked()) return;
    // Stopping a timer can't recall one that has woken and waits for mu_. If timer 3 fires while
    // OpenSection holds the lock and starts timer 4, Tick(3) finds 4 and returns. after_ must not
    // call the function at once, as Tick takes the lock held here.
    const std::uint64_t generation = ++timer_generation_;
    stop_timer_ = after_(kActivityEvery, [this, generation] { Tick(generation); });
  }

  void Tick(std::uint64_t generation) {
    std::lock_guard lock(mu_);
    if (generation != timer_generation_) return;  // stopped after it fired
    stop_timer_ = nullptr;
    if (!active_ || section_.empty() || !GrantedLocked()) return;
    SendActive(VisitExpired());
    Reschedule();
  }

  void Halt() {
    if (stop_timer_) stop_timer_();
    stop_timer_ = nullptr;
    ++timer_generation_;
    // A stop request can't be undone, so hits after a new grant need a fresh source. Those in
    // flight keep the old one through their own pointer.
    send_->request_stop();
    send_ = std::make_shared<std::stop_source>();
  }

  // With the lock held: copies what the send needs and starts it.
  void Dispatch(std::string label, SendFn send, std::string version = {},
                std::string channel = {}) {
    const config::Config c = config_.Current();
    std::shared_ptr<std::stop_source> cancel = send_;
    metrika::Visit visit{
        .app = "dravo",
        .version = version.empty() ? version_ : version,
        .channel = channel.empty() ? StatisticsChannel(version_, c.updates.channel) : channel,
        .os = "Linux",
        .os_version = {},
        .arch = "amd64",
        .lang = c.language};
    // Set when the send starts, whether or not it succeeds. Crash hits prolong the visit too.
    last_hit_ = now_();
    tasks_.Spawn([this, label = std::move(label), send = std::move(send), cancel,
                  id = c.statistics.install_id, visit](std::stop_token) mutable {
      // Looked up on the task's thread, so that no caller holding mu_ waits for it. The first task
      // runs the lookup; later ones read the kept result.
      visit.os_version = OsVersion();
      base::Context ctx(cancel->get_token());
      auto sent = send(client_, ctx, id, visit);
      // Cancelling is the normal end of a hit on withdrawal or Close, so it leaves no log line.
      if (!sent && !sent.error().Is(metrika::kCanceled)) {
        logger_.Debug("statistics not sent", {{"hit", label}, {"error", sent.error()}});
      }
    });
  }

  std::string OsVersion() {
    std::call_once(os_once_, [this] { os_version_ = os_version_fn_(); });
    return os_version_;
  }

  // Kept by reference: the store must outlive this object.
  config::Store& config_;
  logging::Logger logger_;
  // Shared by concurrent sends without mu_, hence const.
  const metrika::Client client_;
  const bool available_;
  const std::string version_;
  std::function<base::Time()> now_;
  std::function<std::function<void()>(std::chrono::nanoseconds, std::function<void()>)> after_;
  std::function<std::string()> os_version_fn_;
  std::once_flag os_once_;
  std::string os_version_;

  mutable std::mutex mu_;
  std::function<void(bool)> on_consent_;
  std::string section_;
  std::set<std::string> seen_;
  int crashes_sent_ = 0;
  base::Time last_crash_{};
  bool active_ = false;
  base::Time last_hit_{};
  std::function<void()> stop_timer_;
  std::uint64_t timer_generation_ = 0;
  std::shared_ptr<std::stop_source> send_;
  bool closed_ = false;
  // Last: its threads go before the members they use.
  Tasks tasks_;
};

}  // namespace

// Looks at what follows the first dash: "1.0.0-beta.2" gives "beta", while "1.0.0-rc-beta" has the
// suffix "rc-beta" and falls back to the update channel, as does a version with no dash.
std::string StatisticsChannel(std::string_view version, std::string_view update_channel) {
  const auto dash = version.find('-');
  if (dash != std::string_view::npos) {
    std::string_view suffix = version.substr(dash + 1);
    if (suffix.starts_with("beta")) return "beta";
    if (suffix.starts_with("dev")) return "dev";
  }
  return std::string(update_channel);
}

StatisticsOptions StatisticsFromEnvironment(const logging::Logger& logger) {
  StatisticsOptions options;
  options.counter = EnvOr("VARNHOLT_METRIKA_COUNTER", DRAVO_METRIKA_COUNTER);
  options.token = EnvOr("VARNHOLT_METRIKA_TOKEN", DRAVO_METRIKA_TOKEN);
  if (const char* endpoint = std::getenv("VARNHOLT_METRIKA_ENDPOINT");
      endpoint != nullptr && *endpoint != '\0') {
    // A refusal shows as an empty result. The warning leaves out the value itself.
    options.endpoint = metrika::LoopbackEndpoint(endpoint);
    if (options.endpoint.empty())
      logger.Warn("statistics endpoint refused: not a loopback address");
  }
  return options;
}

std::unique_ptr<Statistics> NewStatistics(config::Store& settings, logging::Logger logger,
                                          StatisticsOptions options) {
  return std::make_unique<RealStatistics>(settings, std::move(logger), std::move(options));
}

}  // namespace dravo::app
