#pragma once

// Chaos profiles: named, ordered lists of rules that pick requests by method, host and path and
// carry four effect blocks (delay, errors, network failure, speed), each with its own switch
// and probability. Plain values: every operation builds new lists, so one profile may be read
// from any number of threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/chaos/errors.h"
#include "domain/mocks/match.h"
#include "domain/traffic/term.h"
#include "domain/traffic/vocabulary.h"
#include "l10n/error.h"

namespace dravo::chaos {

using ProfileID = std::string;
using RuleID = std::string;

// "before": the request does not reach the server; "after": the server handles it first.
using Moment = traffic::ChaosMoment;
using traffic::kMomentAfter;
using traffic::kMomentBefore;
// "drop", "hang", "cut-body", in that order.
using NetworkKind = traffic::ChaosNetworkKind;
using traffic::kNetworkCutBody;
using traffic::kNetworkDrop;
using traffic::kNetworkHang;
// A row of the preset table or "custom".
using SpeedPreset = traffic::Term<struct SpeedPresetTag>;
inline const SpeedPreset kPresetEdge{"edge"};
inline const SpeedPreset kPreset3G{"3g"};
inline const SpeedPreset kPresetSlow4G{"slow-4g"};
inline const SpeedPreset kPresetBadWifi{"bad-wifi"};
inline const SpeedPreset kPresetCustom{"custom"};

bool Valid(const Moment& moment);
bool Valid(const NetworkKind& kind);
bool Valid(const SpeedPreset& preset);

// A download or upload speed from 1 to 102,400 KB/s.
bool ValidKBps(std::int64_t kbps);
// A latency from 0 to 10,000 ms.
bool ValidLatency(std::int64_t ms);

struct PresetRow {
  SpeedPreset preset;
  std::int64_t down_kbps = 0;
  std::int64_t up_kbps = 0;
  std::int64_t latency_ms = 0;
};

// The network kinds in their order.
const std::vector<NetworkKind>& NetworkKinds();
// The preset table in its order: edge, 3g, slow-4g, bad-wifi.
const std::vector<PresetRow>& Presets();
// The row of that exact name.
std::optional<PresetRow> PresetSpeed(std::string_view name);
// The statuses that may carry Retry-After: 429, 503.
const std::vector<std::int64_t>& RetryAfterStatuses();
// The codes the editor offers: 500, 502, 503, 504, 429. Not a validation rule.
const std::vector<std::int64_t>& PresetErrorCodes();

// Equal ends mean a fixed delay, different ones a uniform pick between them, both included.
struct Delay {
  std::int64_t min_ms = 0;
  std::int64_t max_ms = 0;

  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("minMs", &Delay::min_ms),
                      base::json::Member("maxMs", &Delay::max_ms)};
  }
  friend bool operator==(const Delay&, const Delay&) = default;
};

struct DelayBlock {
  bool enabled = false;
  std::int64_t probability = 0;  // percent
  Delay response;                // before the response is delivered
  std::optional<Delay> request;  // before the request is sent on

  // Valid also when off.
  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("enabled", &DelayBlock::enabled),
                      Member("probability", &DelayBlock::probability),
                      Member("response", &DelayBlock::response),
                      Member("request", &DelayBlock::request, base::json::kOmitEmpty)};
  }
  friend bool operator==(const DelayBlock&, const DelayBlock&) = default;
};

struct ErrorBlock {
  bool enabled = false;
  std::int64_t probability = 0;
  std::vector<std::int64_t> codes;  // one is chosen per hit
  std::optional<std::int64_t> retry_after_sec;
  Moment moment;

  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("enabled", &ErrorBlock::enabled),
                      Member("probability", &ErrorBlock::probability),
                      Member("codes", &ErrorBlock::codes),
                      Member("retryAfterSec", &ErrorBlock::retry_after_sec, base::json::kOmitEmpty),
                      Member("moment", &ErrorBlock::moment)};
  }
  friend bool operator==(const ErrorBlock&, const ErrorBlock&) = default;
};

struct NetworkBlock {
  bool enabled = false;
  std::int64_t probability = 0;
  std::vector<NetworkKind> kinds;  // one is chosen per hit
  std::int64_t hang_sec = 0;       // how long a hang holds the connection silent
  Moment moment;

  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("enabled", &NetworkBlock::enabled),
        Member("probability", &NetworkBlock::probability), Member("kinds", &NetworkBlock::kinds),
        Member("hangSec", &NetworkBlock::hang_sec), Member("moment", &NetworkBlock::moment)};
  }
  friend bool operator==(const NetworkBlock&, const NetworkBlock&) = default;
};

// 1 KB is 1024 bytes; an absent speed means no limit that way.
struct SpeedBlock {
  bool enabled = false;
  std::int64_t probability = 0;
  SpeedPreset preset;
  std::optional<std::int64_t> down_kbps;  // to the client
  std::optional<std::int64_t> up_kbps;    // to the server
  std::int64_t latency_ms = 0;            // one wait before the response

  // No speed either way and no latency.
  bool Empty() const;
  l10n::Result<void> Validate() const;
  // The block set to a row of the table; unchanged for any other name, "custom" included.
  SpeedBlock WithPreset(std::string_view name) const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("enabled", &SpeedBlock::enabled), Member("probability", &SpeedBlock::probability),
        Member("preset", &SpeedBlock::preset),   Member("downKBps", &SpeedBlock::down_kbps),
        Member("upKBps", &SpeedBlock::up_kbps),  Member("latencyMs", &SpeedBlock::latency_ms)};
  }
  friend bool operator==(const SpeedBlock&, const SpeedBlock&) = default;
};

// Off, 10 %, [503], no Retry-After, before the server.
ErrorBlock DefaultErrors();
// Off, 5 %, ["drop"], a hang of 60 s, before the server.
NetworkBlock DefaultNetwork();
// Off, 100 %, the "3g" preset.
SpeedBlock DefaultSpeed();

struct Rule {
  RuleID id;  // unique within its profile
  bool enabled = false;
  mocks::Match match;  // method, host and path; a chaos rule never keeps conditions
  DelayBlock delay;
  ErrorBlock errors;
  NetworkBlock network;
  SpeedBlock speed;

  // All four blocks off.
  bool Inert() const;
  // On and not inert.
  bool Acts() const;
  // Match normalised without conditions, empty path "/**", repeats of codes and kinds dropped,
  // empty moments "before", presets that the numbers do not match "custom".
  Rule Normalize() const;
  // The match, then the delay, errors, network and speed blocks.
  l10n::Result<void> Validate() const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &Rule::id),         Member("enabled", &Rule::enabled),
                      Member("match", &Rule::match),   Member("delay", &Rule::delay),
                      Member("errors", &Rule::errors), Member("network", &Rule::network),
                      Member("speed", &Rule::speed)};
  }
  friend bool operator==(const Rule&, const Rule&) = default;
};

struct Profile {
  ProfileID id;
  std::string name;         // unique among the workspace's profiles, ignoring case
  std::vector<Rule> rules;  // order breaks ties of selection

  // At least one rule acts.
  bool Active() const;
  // The name trimmed, every rule normalised.
  Profile Normalize() const;
  // The name, then each rule in order: a repeated ID, then the rule itself.
  l10n::Result<void> Validate() const;
  // The most specific acting rule that covers the request; the earlier one on a tie.
  std::optional<Rule> Select(std::string_view method, std::string_view host,
                             std::string_view path) const;
  // The same for a mock server's request: hosts count neither in covering nor in specificity.
  std::optional<Rule> SelectAnyHost(std::string_view method, std::string_view path) const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &Profile::id), Member("name", &Profile::name),
                      Member("rules", &Profile::rules)};
  }
  friend bool operator==(const Profile&, const Profile&) = default;
};

// Whether a profile other than `leave_out` has the name, both trimmed and lower-cased.
bool NameTaken(const std::vector<Profile>& profiles, std::string_view name,
               const ProfileID& leave_out = {});
// "Copy of {name}" in the current language, followed by " 2", " 3"… while a profile has it.
std::string CopyName(const std::vector<Profile>& profiles, std::string_view name);

}  // namespace dravo::chaos
