/*
 * Loads, checks and saves the settings. Text from disk is decoded over the defaults, normalised
 * and validated before it becomes current; an update takes the same last two steps on a copy.
 * Values with an obvious substitute are corrected by Normalize, while the others are refused by
 * Validate, which makes a loaded file count as damaged and an update fail.
 */
#include "config/settings.h"

#include <mutex>

#include "config/recovered.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"

namespace dravo::config {

namespace {

constexpr std::int64_t kSettingsLimit = safefs::kWorkspaceFileLimit;

// Must run before Validate. Consent is settled first because the install id depends on it: "maybe"
// becomes "unknown", and the id is then cleared.
void Normalize(Config& c) {
  Consent& consent = c.statistics.consent;
  if (consent != "granted" && consent != "denied") consent = "unknown";
  if (consent != "granted") c.statistics.install_id.clear();
  // Empty text goes straight to "ru"; the rest is matched, so "ru_RU.UTF-8" gives "ru" and "de"
  // gives "en".
  c.language = c.language.empty() ? "ru" : l10n::Match(c.language);
}

// Numbers are compared as unsigned quantities, so negative values fail as well.
bool Above(std::int64_t value, std::uint64_t max) {
  // -1 turns into 2^64 - 1, which exceeds each limit used below, so one comparison covers both
  // ends of the range.
  return static_cast<std::uint64_t>(value) > max;
}

}  // namespace

Config Default() { return Config{}; }

Result<void> Config::Validate() const {
  // Zero needs its own test, since Above lets it through.
  if (proxy.port == 0 || Above(proxy.port, 65535)) {
    return std::unexpected(Error::New("config.error.proxy-port-outside-allowed-range",
                                      {{"port", std::to_string(proxy.port)}}));
  }
  if (proxy.listen_address.empty()) {
    return std::unexpected(Error::New("config.error.proxy-listen-address-not-set"));
  }
  if (Above(traffic.retention_days, kMaxRetentionDays)) {
    return std::unexpected(
        Error::New("config.error.traffic-retention-must-0-days", {{"days", kMaxRetentionDays}}));
  }
  if (Above(traffic.max_storage_mb, kMaxStorageMB)) {
    return std::unexpected(
        Error::New("config.error.traffic-storage-limit-must-0", {{"megabytes", kMaxStorageMB}}));
  }
  if (Above(proxy.max_inline_body, kMaxInlineBody)) {
    // Shifting by 20 turns bytes into megabytes for the message: 16777216 becomes 16.
    return std::unexpected(Error::New("config.error.inline-body-size-limit-must",
                                      {{"megabytes", kMaxInlineBody >> 20}}));
  }
  if (updates.channel != "stable" && updates.channel != "beta") {
    return std::unexpected(
        Error::New("config.error.unknown-update-channel", {{"channel", updates.channel}}));
  }
  if (appearance != "dark" && appearance != "light" && appearance != "system") {
    return std::unexpected(Error::New("config.error.unknown-theme", {{"theme", appearance}}));
  }
  return {};
}

Loaded<Store> Store::Load(const std::filesystem::path& path) {
  std::unique_ptr<Store> store(new Store(path));
  auto bytes = safefs::ReadFile(path, kSettingsLimit);
  if (!bytes) {
    // Only a missing file may be answered with defaults. After another read failure, such as
    // denied access, the settings may be intact, and saving defaults could overwrite them.
    if (!l10n::IsNotExist(bytes.error())) {
      return {nullptr,
              Error::Wrap(bytes.error(), "config.error.read-settings", {{"path", path.string()}})};
    }
    store->created_ = true;
    if (auto r = store->Save(store->current_); !r) return {nullptr, r.error()};
    return {std::move(store), std::nullopt};
  }
  // Starting from the defaults lets a partial file work: {"proxy": {"port": 8080}} changes the
  // port and nothing else.
  Config config = Default();
  auto decoded = base::json::Unmarshal(*bytes, config);
  Normalize(config);
  std::optional<Error> damage;
  if (!decoded) {
    damage = Error::Plain(decoded.error().message);
  } else if (auto valid = config.Validate(); !valid) {
    damage = valid.error();
  }
  // The decoded config is dropped and current_ still holds the defaults. They aren't written here;
  // the next Update does that.
  if (damage) return {std::move(store), detail::SetAside(path, *damage)};
  store->current_ = std::move(config);
  return {std::move(store), std::nullopt};
}

Config Store::Current() const {
  std::shared_lock lock(mutex_);
  return current_;
}

bool Store::Created() const {
  std::shared_lock lock(mutex_);
  return created_;
}

Result<Config> Store::Update(const std::function<void(Config&)>& change) {
  // Held until the save is over, so the file receives updates in the order in which they were
  // adopted.
  std::unique_lock lock(mutex_);
  Config next = current_;
  change(next);
  Normalize(next);
  if (auto valid = next.Validate(); !valid) return std::unexpected(valid.error());
  current_ = next;
  if (auto r = Save(next); !r) return std::unexpected(r.error());
  return next;
}

// Takes no lock itself: Update already holds the mutex, which a thread can't lock twice, and Load
// calls this before anyone else has the store.
Result<void> Store::Save(const Config& config) const {
  auto text = base::json::MarshalIndent(config);
  if (!text) {
    return std::unexpected(
        Error::Wrap(Error::Plain(text.error().message), "config.error.serialize-settings"));
  }
  return detail::WritePrivate(path_, *text);
}

}  // namespace dravo::config
