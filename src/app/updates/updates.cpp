#include "app/updates/updates.h"

#include <unistd.h>

#include <system_error>

#include "l10n/lang.h"
#include "platform/updater/errors.h"

namespace dravo::updates {

using l10n::Error;

const Error kDisabled = Error::Sentinel("core.updates.error.disabled");
const Error kDisabledKeys = Error::Sentinel("core.updates.error.disabled-keys");
const Error kDisabledVersion = Error::Sentinel("core.updates.error.disabled-version");
const Error kBusy = Error::Sentinel("core.updates.error.busy");
const Error kNoUpdate = Error::Sentinel("core.updates.error.no-update");
const Error kNotReady = Error::Sentinel("core.updates.error.not-ready");

namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(200);

// Waits the duration or until a stop is asked; true when the time passed.
bool Sleep(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

void RemoveStaleDownloads(const std::filesystem::path& target) {
  std::filesystem::path part = target;
  part += ".part";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
    if (entry.path() == target || entry.path() == part) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

Updates::Updates(Deps deps, const Build& build)
    : deps_(std::move(deps)),
      mode_(build.mode == "notify" ? "notify" : "install"),
      channel_(build.channel) {
  state_.mode = mode_;
  state_.current = deps_.version;
  state_.fixed_channel = channel_;
  disabled_ = kDisabled;
  auto version = update::ParseVersion(deps_.version);
  if (!version) {
    deps_.logger.Warn("app version is not eligible for updates", {{"version", deps_.version}});
    disabled_ = kDisabledVersion;
    return;
  }
  current_ = *version;
  const std::string address = deps_.feed_override.empty() ? build.feed : deps_.feed_override;
  if (address.empty()) return;
  auto keys = updater::ParsePublicKeys(build.keys);
  if (!keys || keys->empty()) {
    if (keys) {
      deps_.logger.Error("update verification keys are not set");
    } else {
      deps_.logger.Error("update verification keys are not set",
                         {{"error", keys.error().Message()}});
    }
    disabled_ = kDisabledKeys;
    return;
  }
  feed_ = updater::Feed{.address = address,
                        .keys = std::move(*keys),
                        .user_agent = deps_.user_agent,
                        .timeout = std::chrono::seconds(30)};
  downloader_ = updater::Downloader{.user_agent = deps_.user_agent, .timeout = {}};
  enabled_ = true;
  state_.status = "idle";
}

Updates::~Updates() { Close(); }

void Updates::SetQuit(std::function<void()> quit) {
  std::lock_guard lock(mu_);
  quit_ = std::move(quit);
}

UpdateState Updates::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

std::string Updates::FixedChannel() const { return channel_; }

bool Updates::Begin(const Change& opening) {
  UpdateState copy;
  {
    std::lock_guard lock(mu_);
    if (working_) return false;
    working_ = true;
    opening(state_);
    copy = state_;
  }
  Announce(copy);
  return true;
}

void Updates::Apply(const Change& change, bool finish) {
  UpdateState copy;
  {
    std::lock_guard lock(mu_);
    change(state_);
    if (finish) working_ = false;
    copy = state_;
  }
  Announce(copy);
}

void Updates::Announce(const UpdateState& state) const {
  if (deps_.events) deps_.events->Publish(UpdateChanged{.state = state});
}

void Updates::Start() {
  if (!enabled_ || loop_.joinable()) return;
  loop_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

void Updates::Loop(std::stop_token stop) {
  if (!Sleep(stop, deps_.first_check)) return;
  for (;;) {
    if (deps_.settings == nullptr || deps_.settings->Current().updates.auto_check) {
      auto [state, error] = Check(base::Context(stop_.get_token()));
      if (error && !error->Is(kBusy))
        deps_.logger.Warn("check for updates", {{"error", error->Message()}});
    }
    if (!Sleep(stop, deps_.interval)) return;
  }
}

void Updates::Close() {
  stop_.request_stop();
  if (loop_.joinable()) {
    loop_.request_stop();
    loop_.join();
  }
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(tasks_mu_);
    tasks.swap(tasks_);
  }
  tasks.clear();  // joins
  bool confirm_now = false;
  {
    std::lock_guard lock(confirm_mu_);
    confirm_now = confirm_pending_;
    confirm_pending_ = false;
  }
  if (confirm_.joinable()) {
    confirm_.request_stop();
    confirm_.join();
  }
  if (confirm_now) {
    std::optional<updater::Pending> record;
    {
      std::lock_guard lock(mu_);
      record = std::exchange(launched_, std::nullopt);
    }
    if (record) ConfirmLaunch(*record);
  }
}

std::string Updates::Channel() const {
  if (!channel_.empty()) return channel_;
  return deps_.settings != nullptr ? deps_.settings->Current().updates.channel : "stable";
}

void Updates::Describe(UpdateState& state) const {
  state.installable = false;
  state.install_problem.clear();
  if (mode_ == "notify") return;
  auto located = deps_.locate();
  if (!located) {
    state.install_problem = located.error().Message();
    return;
  }
  if (auto writable = located->Writable(); !writable) {
    state.install_problem = writable.error().Message();
    return;
  }
  state.installable = true;
}

std::pair<UpdateState, std::optional<Error>> Updates::Check(const base::Context& ctx) {
  if (!enabled_) return {State(), disabled_};
  if (!Begin([](UpdateState& s) {
        s.status = "checking";
        s.error.clear();
      })) {
    return {State(), kBusy};
  }
  const config::Config settings =
      deps_.settings != nullptr ? deps_.settings->Current() : config::Default();
  auto release = feed_.Fetch(ctx, Channel());
  const base::Time now = deps_.now();
  if (!release) {
    Apply(
        [&](UpdateState& s) {
          s.status = "failed";
          s.error = release.error().Message();
          s.checked_at = now;
        },
        true);
    return {State(), release.error()};
  }
  const update::Offer offer = mode_ == "notify"
                                  ? update::Announce(current_, release->manifest)
                                  : update::Evaluate(current_, deps_.platform, release->manifest);
  const std::string version = offer.version.String();
  const bool automatic = mode_ == "install" && offer.available && settings.updates.auto_download &&
                         version != settings.updates.skipped_version;
  UpdateState described;
  if (offer.available) Describe(described);
  const std::int64_t size = offer.artifact ? offer.artifact->size : 0;
  bool download = false;
  Apply(
      [&](UpdateState& s) {
        s.checked_at = now;
        release_ = *release;
        offer_ = offer;
        if (!offer.available) {
          s.status = "current";
          s.release.reset();
          return;
        }
        if (!archive_.empty() && s.release && s.release->version == version) {
          s.status = "ready";
        } else {
          archive_.clear();
          s.status = "available";
          s.downloaded = 0;
          s.total = size;
        }
        s.release = UpdateRelease{
            .version = version,
            .notes = offer.manifest.notes,
            .published_at = offer.manifest.published_at,
            .size = size,
            .required = offer.required,
            .skipped = version == settings.updates.skipped_version && !offer.required};
        s.installable = described.installable;
        s.install_problem = described.install_problem;
        download = automatic && s.status == "available" && s.installable;
      },
      true);
  if (download) DownloadInBackground();
  return {State(), std::nullopt};
}

void Updates::Progress(std::int64_t done, std::int64_t total) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    if (done < total && progress_passed_ && now - last_progress_ < kProgressEvery) return;
    progress_passed_ = true;
    last_progress_ = now;
  }
  Apply(
      [&](UpdateState& s) {
        s.downloaded = done;
        s.total = total;
      },
      false);
}

l10n::Result<void> Updates::Download(const base::Context& ctx) {
  if (!enabled_) return std::unexpected(disabled_);
  std::optional<updater::Release> release;
  std::optional<update::Offer> offer;
  bool installable = false;
  {
    std::lock_guard lock(mu_);
    release = release_;
    offer = offer_;
    installable = state_.installable;
  }
  if (!offer || !offer->available || !release) return std::unexpected(kNoUpdate);
  if (!installable || !offer->artifact) return std::unexpected(updater::kCannotUpdateInPlace);
  const update::Artifact artifact = *offer->artifact;
  if (!Begin([&](UpdateState& s) {
        s.status = "downloading";
        s.error.clear();
        s.downloaded = 0;
        s.total = artifact.size;
      })) {
    return std::unexpected(kBusy);
  }
  {
    std::lock_guard lock(mu_);
    progress_passed_ = false;
  }
  const std::string version = offer->version.String();
  const std::filesystem::path target =
      deps_.downloads / ("VarnholtDravo-" + version + "-" + deps_.platform + ".tar.gz");
  l10n::Result<void> done;
  auto url = release->ArtifactURL(artifact);
  if (!url) {
    done = std::unexpected(url.error());
  } else {
    RemoveStaleDownloads(target);
    done = downloader_.Fetch(
        ctx, *url, target, [this](std::int64_t d, std::int64_t t) { Progress(d, t); }, artifact);
  }
  Apply(
      [&](UpdateState& s) {
        if (!done) {
          s.status = "failed";
          s.error = done.error().Message();
          return;
        }
        archive_ = target.string();
        s.status = "ready";
        s.downloaded = artifact.size;
      },
      true);
  return done;
}

void Updates::DownloadInBackground() {
  std::lock_guard lock(tasks_mu_);
  if (stop_.stop_requested()) return;
  std::erase_if(tasks_, [](std::jthread& task) { return !task.joinable(); });
  tasks_.emplace_back([this] {
    if (auto done = Download(base::Context(stop_.get_token())); !done && !done.error().Is(kBusy))
      deps_.logger.Warn("download update", {{"error", done.error().Message()}});
  });
}

std::pair<UpdateState, std::optional<Error>> Updates::Skip() {
  std::optional<update::Offer> offer;
  {
    std::lock_guard lock(mu_);
    offer = offer_;
  }
  if (!offer || !offer->available) return {State(), kNoUpdate};
  const std::string version = offer->version.String();
  if (deps_.settings != nullptr) {
    auto saved =
        deps_.settings->Update([&](config::Config& c) { c.updates.skipped_version = version; });
    if (!saved) return {State(), saved.error()};
  }
  Apply(
      [](UpdateState& s) {
        if (s.release && !s.release->required) s.release->skipped = true;
      },
      false);
  return {State(), std::nullopt};
}

void Updates::DismissOutcome() {
  Apply([](UpdateState& s) { s.outcome.reset(); }, false);
}

std::vector<std::string> Updates::Activity() const {
  return deps_.activity ? deps_.activity() : std::vector<std::string>{};
}

l10n::Result<void> Updates::Install() {
  std::string archive;
  std::optional<update::Offer> offer;
  std::function<void()> quit;
  bool ready = false;
  {
    std::lock_guard lock(mu_);
    archive = archive_;
    offer = offer_;
    quit = quit_;
    ready = state_.status == "ready";
  }
  if (!ready || archive.empty() || !offer) return std::unexpected(kNotReady);
  if (!Begin([](UpdateState& s) {
        s.status = "installing";
        s.error.clear();
      })) {
    return std::unexpected(kBusy);
  }
  const std::string to = offer->version.String();
  auto installed = InstallSteps(archive, to);
  if (!installed) {
    deps_.logger.Error("install update", {{"error", installed.error().Message()}});
    Apply(
        [&](UpdateState& s) {
          s.status = "ready";
          s.error = installed.error().Message();
        },
        true);
    return std::unexpected(installed.error());
  }
  deps_.logger.Info("update installed, app is restarting", {{"from", deps_.version}, {"to", to}});
  if (quit) quit();
  return {};
}

l10n::Result<pid_t> Updates::LaunchSuccessor(const updater::Installation& installation) {
  return deps_.launch(installation, {"-wait-pid=" + std::to_string(::getpid())});
}

l10n::Result<std::string> Updates::InstallSteps(const std::string& archive, const std::string& to) {
  auto installation = deps_.locate();
  if (!installation) return std::unexpected(installation.error());
  if (auto writable = installation->Writable(); !writable) return std::unexpected(writable.error());
  auto staged = installation->Stage(archive);
  if (!staged) return std::unexpected(staged.error());
  auto backup = installation->Swap(*staged);
  if (!backup) return std::unexpected(backup.error());
  const updater::Pending record{.from = deps_.version,
                                .to = to,
                                .installation = installation->path.string(),
                                .backup = backup->string(),
                                .launches = 0,
                                .installed_at = deps_.now()};
  if (auto written = updater::WritePending(deps_.pending, record); !written) {
    std::vector<Error> errors{written.error()};
    if (auto restored = installation->Restore(*backup); !restored)
      errors.push_back(restored.error());
    return std::unexpected(Error::Join(std::move(errors)));
  }
  if (auto started = LaunchSuccessor(*installation); !started) {
    std::vector<Error> errors{started.error()};
    if (auto restored = installation->Restore(*backup); !restored)
      errors.push_back(restored.error());
    if (auto removed = updater::RemovePending(deps_.pending); !removed)
      errors.push_back(removed.error());
    return std::unexpected(Error::Join(std::move(errors)));
  }
  std::error_code ignored;
  std::filesystem::remove(archive, ignored);
  return backup->string();
}

}  // namespace dravo::updates
