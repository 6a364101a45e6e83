#include "domain/chaos/profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/chaos/limits.h"
#include "domain/mocks/cases.h"

namespace dravo::chaos {
namespace {

bool InRange(std::int64_t value, std::int64_t min, std::int64_t max) {
  return value >= min && value <= max;
}

l10n::Result<void> ValidateProbability(std::int64_t probability) {
  if (!InRange(probability, kMinProbability, kMaxProbability)) {
    return std::unexpected(kProbabilityInvalid);
  }
  return {};
}

bool ValidOptionalKBps(const std::optional<std::int64_t>& speed) {
  return !speed || ValidKBps(*speed);
}

// The list without repeats, each kept where it first appeared.
template <class T>
std::vector<T> WithoutRepeats(const std::vector<T>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  }
  return out;
}

template <class T>
bool HasRepeats(const std::vector<T>& items) {
  return WithoutRepeats(items).size() != items.size();
}

Moment MomentOrBefore(const Moment& moment) {
  if (base::TrimSpace(moment.String()).empty()) return kMomentBefore;
  return moment;
}

bool MatchesRow(const SpeedBlock& block, const PresetRow& row) {
  return block.down_kbps == row.down_kbps && block.up_kbps == row.up_kbps &&
         block.latency_ms == row.latency_ms;
}

std::string Folded(std::string_view name) { return base::utf8::ToLower(base::TrimSpace(name)); }

}  // namespace

bool ValidKBps(std::int64_t kbps) { return InRange(kbps, kMinKBps, kMaxKBps); }

bool ValidLatency(std::int64_t ms) { return InRange(ms, 0, kMaxLatencyMs); }

bool Valid(const Moment& moment) { return moment == kMomentBefore || moment == kMomentAfter; }

bool Valid(const NetworkKind& kind) {
  const auto& kinds = NetworkKinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool Valid(const SpeedPreset& preset) {
  return preset == kPresetCustom || PresetSpeed(preset.String()).has_value();
}

const std::vector<NetworkKind>& NetworkKinds() {
  static const std::vector<NetworkKind> kKinds = {kNetworkDrop, kNetworkHang, kNetworkCutBody};
  return kKinds;
}

const std::vector<PresetRow>& Presets() {
  static const std::vector<PresetRow> kRows = {{kPresetEdge, 30, 15, 500},
                                               {kPreset3G, 150, 50, 250},
                                               {kPresetSlow4G, 400, 100, 150},
                                               {kPresetBadWifi, 125, 60, 200}};
  return kRows;
}

std::optional<PresetRow> PresetSpeed(std::string_view name) {
  for (const auto& row : Presets()) {
    if (row.preset == name) return row;
  }
  return std::nullopt;
}

const std::vector<std::int64_t>& RetryAfterStatuses() {
  static const std::vector<std::int64_t> kStatuses = {429, 503};
  return kStatuses;
}

const std::vector<std::int64_t>& PresetErrorCodes() {
  static const std::vector<std::int64_t> kCodes = {500, 502, 503, 504, 429};
  return kCodes;
}

l10n::Result<void> Delay::Validate() const {
  if (!InRange(min_ms, 0, kMaxDelayMs) || !InRange(max_ms, 0, kMaxDelayMs)) {
    return std::unexpected(kDelayInvalid);
  }
  if (min_ms > max_ms) return std::unexpected(kDelayRange);
  return {};
}

l10n::Result<void> DelayBlock::Validate() const {
  if (auto valid = ValidateProbability(probability); !valid) return valid;
  if (auto valid = response.Validate(); !valid) return valid;
  if (request) return request->Validate();
  return {};
}

l10n::Result<void> ErrorBlock::Validate() const {
  if (auto valid = ValidateProbability(probability); !valid) return valid;
  if (codes.empty() && enabled) return std::unexpected(kCodesEmpty);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    bool repeat = std::find(codes.begin(), codes.begin() + i, codes[i]) != codes.begin() + i;
    if (!InRange(codes[i], kMinErrorCode, kMaxErrorCode) || repeat) {
      return std::unexpected(kCodeInvalid);
    }
  }
  if (retry_after_sec && !InRange(*retry_after_sec, 0, kMaxRetryAfterSec)) {
    return std::unexpected(kRetryAfterInvalid);
  }
  if (!Valid(moment)) return std::unexpected(kMomentInvalid);
  return {};
}

l10n::Result<void> NetworkBlock::Validate() const {
  if (auto valid = ValidateProbability(probability); !valid) return valid;
  if (kinds.empty() && enabled) return std::unexpected(kNetworkKindsEmpty);
  for (const auto& kind : kinds) {
    if (!Valid(kind)) return std::unexpected(kNetworkKindInvalid);
  }
  if (HasRepeats(kinds)) return std::unexpected(kNetworkKindInvalid);
  if (!InRange(hang_sec, kMinHangSec, kMaxHangSec)) return std::unexpected(kHangInvalid);
  if (!Valid(moment)) return std::unexpected(kMomentInvalid);
  return {};
}

bool SpeedBlock::Empty() const { return !down_kbps && !up_kbps && latency_ms <= 0; }

l10n::Result<void> SpeedBlock::Validate() const {
  if (auto valid = ValidateProbability(probability); !valid) return valid;
  if (!ValidOptionalKBps(down_kbps) || !ValidOptionalKBps(up_kbps))
    return std::unexpected(kSpeedInvalid);
  if (!ValidLatency(latency_ms)) return std::unexpected(kLatencyInvalid);
  if (!Valid(preset)) return std::unexpected(kSpeedPresetInvalid);
  if (enabled && Empty()) return std::unexpected(kSpeedEmpty);
  return {};
}

SpeedBlock SpeedBlock::WithPreset(std::string_view name) const {
  auto row = PresetSpeed(name);
  if (!row) return *this;
  SpeedBlock out = *this;
  out.preset = row->preset;
  out.down_kbps = row->down_kbps;
  out.up_kbps = row->up_kbps;
  out.latency_ms = row->latency_ms;
  return out;
}

ErrorBlock DefaultErrors() { return ErrorBlock{false, 10, {503}, std::nullopt, kMomentBefore}; }

NetworkBlock DefaultNetwork() {
  return NetworkBlock{false, 5, {kNetworkDrop}, kDefaultHangSec, kMomentBefore};
}

SpeedBlock DefaultSpeed() {
  SpeedBlock block;
  block.probability = 100;
  return block.WithPreset(kPreset3G.String());
}

bool Rule::Inert() const {
  return !delay.enabled && !errors.enabled && !network.enabled && !speed.enabled;
}

bool Rule::Acts() const { return enabled && !Inert(); }

Rule Rule::Normalize() const {
  Rule out = *this;
  out.match = match.Normalize();
  out.match.conditions.clear();
  if (out.match.path.empty()) out.match.path = "/**";
  out.errors.codes = WithoutRepeats(errors.codes);
  out.errors.moment = MomentOrBefore(errors.moment);
  out.network.kinds = WithoutRepeats(network.kinds);
  out.network.moment = MomentOrBefore(network.moment);
  if (base::TrimSpace(speed.preset.String()).empty()) out.speed.preset = kPresetCustom;
  if (auto row = PresetSpeed(out.speed.preset.String()); row && !MatchesRow(out.speed, *row)) {
    out.speed.preset = kPresetCustom;
  }
  return out;
}

l10n::Result<void> Rule::Validate() const {
  if (auto valid = match.Validate(); !valid) return valid;
  if (auto valid = delay.Validate(); !valid) return valid;
  if (auto valid = errors.Validate(); !valid) return valid;
  if (auto valid = network.Validate(); !valid) return valid;
  return speed.Validate();
}

bool Profile::Active() const {
  return std::any_of(rules.begin(), rules.end(), [](const Rule& rule) { return rule.Acts(); });
}

Profile Profile::Normalize() const {
  Profile out;
  out.id = id;
  out.name = std::string(base::TrimSpace(name));
  out.rules.reserve(rules.size());
  for (const auto& rule : rules) out.rules.push_back(rule.Normalize());
  return out;
}

l10n::Result<void> Profile::Validate() const {
  std::string_view trimmed = base::TrimSpace(name);
  if (trimmed.empty()) return std::unexpected(kProfileNameEmpty);
  if (base::utf8::Count(trimmed) > static_cast<std::size_t>(kMaxProfileName)) {
    return std::unexpected(kProfileNameLong);
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& rule : rules) {
    if (!seen.insert(rule.id).second) return std::unexpected(kRuleTwice);
    if (auto valid = rule.Validate(); !valid) return valid;
  }
  return {};
}

namespace {

std::optional<Rule> SelectRule(const std::vector<Rule>& rules, std::string_view method,
                               std::string_view host, std::string_view path, bool any_host) {
  const Rule* best = nullptr;
  int best_specificity = 0;
  for (const auto& rule : rules) {
    if (!rule.Acts()) continue;
    const mocks::Match* match = &rule.match;
    mocks::Match hostless;
    if (any_host && !rule.match.host.empty()) {
      hostless = rule.match;
      hostless.host.clear();
      match = &hostless;
    }
    if (!match->Covers(method, host, path)) continue;
    int specificity = match->Specificity();
    if (best && specificity <= best_specificity) continue;
    best = &rule;
    best_specificity = specificity;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace

std::optional<Rule> Profile::Select(std::string_view method, std::string_view host,
                                    std::string_view path) const {
  return SelectRule(rules, method, host, path, false);
}

std::optional<Rule> Profile::SelectAnyHost(std::string_view method, std::string_view path) const {
  return SelectRule(rules, method, {}, path, true);
}

bool NameTaken(const std::vector<Profile>& profiles, std::string_view name,
               const ProfileID& leave_out) {
  std::string wanted = Folded(name);
  return std::any_of(profiles.begin(), profiles.end(), [&](const Profile& profile) {
    if (!leave_out.empty() && profile.id == leave_out) return false;
    return Folded(profile.name) == wanted;
  });
}

std::string CopyName(const std::vector<Profile>& profiles, std::string_view name) {
  std::string_view trimmed = base::TrimSpace(name);
  std::string candidate = mocks::CopyName(trimmed);
  for (int n = 2; NameTaken(profiles, candidate); ++n) {
    candidate = mocks::CopyName(trimmed, fmt::format(" {}", n));
  }
  return candidate;
}

}  // namespace dravo::chaos
