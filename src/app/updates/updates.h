#pragma once

// Self-update of the desktop program. One state record, pushed to listeners on every change;
// checks on a schedule and on request; in "install" mode downloads, installs and restarts, and
// on the next start confirms the new version or rolls back to the previous one.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/event_hub.h"
#include "base/json.h"
#include "base/time.h"
#include "config/settings.h"
#include "domain/update/update.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/updater/download.h"
#include "platform/updater/feed.h"
#include "platform/updater/installation.h"
#include "platform/updater/pending.h"

namespace dravo::updates {

extern const l10n::Error kDisabled;         // no feed address
extern const l10n::Error kDisabledKeys;     // no usable verification key
extern const l10n::Error kDisabledVersion;  // the program's version does not parse
extern const l10n::Error kBusy;
extern const l10n::Error kNoUpdate;
extern const l10n::Error kNotReady;

struct UpdateRelease {
  std::string version;
  std::string notes;
  base::Time published_at;
  std::int64_t size = 0;
  bool required = false;
  bool skipped = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("version", &UpdateRelease::version),
                      Member("notes", &UpdateRelease::notes),
                      Member("publishedAt", &UpdateRelease::published_at),
                      Member("size", &UpdateRelease::size),
                      Member("required", &UpdateRelease::required),
                      Member("skipped", &UpdateRelease::skipped)};
  }
  friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

struct UpdateOutcome {
  std::string kind;  // "installed" or "rolled-back"
  std::string from;
  std::string version;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("kind", &UpdateOutcome::kind), Member("from", &UpdateOutcome::from),
                      Member("version", &UpdateOutcome::version)};
  }
  friend bool operator==(const UpdateOutcome&, const UpdateOutcome&) = default;
};

struct UpdateState {
  std::string status = "disabled";
  std::string mode;
  std::string current;
  std::optional<UpdateRelease> release;
  std::int64_t downloaded = 0;
  std::int64_t total = 0;
  std::optional<base::Time> checked_at;
  std::string error;
  bool installable = false;
  std::string install_problem;
  std::optional<UpdateOutcome> outcome;
  // The channel the build fixes; empty when the settings' channel is used.
  std::string fixed_channel;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("status", &UpdateState::status),
                      Member("mode", &UpdateState::mode),
                      Member("current", &UpdateState::current),
                      Member("release", &UpdateState::release),
                      Member("downloaded", &UpdateState::downloaded),
                      Member("total", &UpdateState::total),
                      Member("checkedAt", &UpdateState::checked_at),
                      Member("error", &UpdateState::error),
                      Member("installable", &UpdateState::installable),
                      Member("installProblem", &UpdateState::install_problem),
                      Member("outcome", &UpdateState::outcome),
                      Member("fixedChannel", &UpdateState::fixed_channel)};
  }
};

// The update state changed; published on `Deps::events`.
struct UpdateChanged {
  const UpdateState& state;
};

// What the build fixes: the default feed address, the verification keys (Base64 texts), the
// mode ("notify" or "install") and the channel (empty: the settings' channel).
struct Build {
  std::string feed;
  std::vector<std::string> keys;
  std::string mode = "notify";
  std::string channel;
};

struct Deps {
  config::Store* settings = nullptr;
  logging::Logger logger;
  std::shared_ptr<base::EventHub> events;  // none: changes are not announced
  std::filesystem::path downloads;         // "updates" in the per-user cache folder
  std::filesystem::path pending;           // "update-pending.json" in the per-user data folder
  std::function<base::Time()> now = base::Now;
  // The running work a restart would stop, as texts in the interface language.
  std::function<std::vector<std::string>()> activity;
  std::string version;     // the program's version text
  std::string user_agent;  // the program's user agent
  std::string platform = "linux-amd64";
  std::function<l10n::Result<updater::Installation>()> locate = updater::LocateInstallation;
  // Starts an installation with arguments, not waiting for it.
  std::function<l10n::Result<pid_t>(const updater::Installation&, const std::vector<std::string>&)>
      launch = [](const updater::Installation& installation, const std::vector<std::string>& args) {
        return installation.Launch(args);
      };
  std::chrono::milliseconds first_check{std::chrono::seconds(60)};
  std::chrono::milliseconds interval{std::chrono::hours(6)};
  std::chrono::milliseconds confirm_after{std::chrono::seconds(20)};
  // The feed address from the environment when set; "" otherwise.
  std::string feed_override;
};

// Recovery's result.
enum class Recovered { kNothing = 0, kConfirming = 1, kRestarted = 2 };

class Updates {
 public:
  Updates(Deps deps, const Build& build);
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  bool Enabled() const { return enabled_; }
  // The build's fixed channel; empty when the settings' channel is used.
  std::string FixedChannel() const;
  void SetQuit(std::function<void()> quit);
  UpdateState State() const;

  // The check loop; Close stops it, any download and the confirmation timer.
  void Start();
  void Close();

  std::pair<UpdateState, std::optional<l10n::Error>> Check(const base::Context& ctx);
  l10n::Result<void> Download(const base::Context& ctx);
  void DownloadInBackground();
  std::pair<UpdateState, std::optional<l10n::Error>> Skip();
  void DismissOutcome();
  std::vector<std::string> Activity() const;
  l10n::Result<void> Install();
  Recovered Recover();

 private:
  using Change = std::function<void(UpdateState&)>;
  bool Begin(const Change& opening);
  void Apply(const Change& change, bool finish);
  // Outside the lock, so a listener may read the state back.
  void Announce(const UpdateState& state) const;
  void Loop(std::stop_token stop);
  void Describe(UpdateState& state) const;
  void Progress(std::int64_t done, std::int64_t total);
  l10n::Result<std::string> InstallSteps(const std::string& archive, const std::string& to);
  Recovered Rollback(updater::Pending record);
  void AcceptRollback(const updater::Pending& record);
  void ConfirmLaunch(const updater::Pending& record);
  l10n::Result<pid_t> LaunchSuccessor(const updater::Installation& installation);
  std::string Channel() const;

  Deps deps_;
  updater::Feed feed_;
  updater::Downloader downloader_;
  bool enabled_ = false;
  // Why Check and Download refuse while disabled: one error per cause.
  l10n::Error disabled_ = kDisabled;
  update::Version current_;
  std::string mode_;
  std::string channel_;

  mutable std::mutex mu_;
  UpdateState state_;
  std::optional<updater::Release> release_;
  std::optional<update::Offer> offer_;
  std::string archive_;
  bool working_ = false;
  std::function<void()> quit_;
  std::chrono::steady_clock::time_point last_progress_{};
  bool progress_passed_ = false;
  std::optional<updater::Pending> launched_;

  std::stop_source stop_;
  std::mutex tasks_mu_;
  std::vector<std::jthread> tasks_;
  std::jthread loop_;
  std::jthread confirm_;
  std::mutex confirm_mu_;
  std::condition_variable_any confirm_cv_;
  bool confirm_pending_ = false;
};

}  // namespace dravo::updates
