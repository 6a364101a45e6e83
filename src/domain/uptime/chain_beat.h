#pragma once

// The chain part of a monitoring beat: where a chain run broke, how its sign-in went and how
// long each step took; and the outline of a chain that monitors show.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::uptime {

// The outcome of one sign-in, as a small code that beats store.
enum class AuthOutcome : std::uint8_t {
  kNone = 0,       // no sign-in took place, or nothing is known
  kReused = 1,     // a saved token was still usable: nothing was sent
  kRefreshed = 2,  // renewed with the chain's refresh request
  kSignedIn = 3,
  kFailed = 4,  // failed or was stopped
};

// "reused", "refreshed", "signedIn", "failed"; empty for none and unknown codes.
std::string_view Name(AuthOutcome outcome);
// Whether a sign-in or refresh request went out.
bool Sent(AuthOutcome outcome);

// Break values: 0 passed (or nothing to name), -1 broke in the sign-in, k >= 1 broke at step k.
struct ChainBeat {
  std::int64_t break_at = 0;
  AuthOutcome auth = AuthOutcome::kNone;
  // The last token renewal during the steps (after a 401); none when no step needed one.
  AuthOutcome renewal = AuthOutcome::kNone;
  std::chrono::nanoseconds auth_total{};
  // Each step that ran, in chain order.
  std::vector<std::chrono::nanoseconds> steps;

  // The renewal when there was one, else the sign-in before the steps.
  AuthOutcome Outcome() const { return renewal != AuthOutcome::kNone ? renewal : auth; }

  // The stored form: varints, zigzag for the break, durations in 0.1 ms units; no header.
  std::string Encode() const;

  friend bool operator==(const ChainBeat&, const ChainBeat&) = default;
};

inline constexpr std::size_t kMaxDecodedSteps = 64;

// The summary stored by Encode; nullopt for bytes cut short, overlong numbers, more than 64
// steps or a break outside -1..64. Bytes after the last step are ignored.
std::optional<ChainBeat> DecodeChainBeat(std::string_view bytes);

struct ChainCall {
  std::string name;
  std::string method;
  std::string path;
  friend bool operator==(const ChainCall&, const ChainCall&) = default;
};

// One node of a chain outline: the calls it makes and the variables it passes on.
struct ChainNode {
  std::vector<ChainCall> calls;
  std::vector<std::string> passes;
  friend bool operator==(const ChainNode&, const ChainNode&) = default;
};

}  // namespace dravo::uptime
