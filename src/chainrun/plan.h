#pragma once

// What one run of a chain executes, prepared by its caller, and what it reports while it works.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/request.h"
#include "domain/chain/chain.h"
#include "domain/chain/run.h"
#include "domain/chain/tokens.h"

namespace dravo::chainrun {

struct AuthPlan {
  apiclient::Request sign_in;
  std::optional<apiclient::Request> refresh;
  chain::TokenKey key;  // where the token is kept
};

struct RunPlan {
  chain::Chain chain;                        // normalised and valid for running
  std::vector<apiclient::Request> requests;  // one per step, in step order
  std::optional<AuthPlan> auth;
};

using EventKind = std::string;
inline constexpr std::string_view kEventStarted = "started";
inline constexpr std::string_view kEventAuth = "auth";
inline constexpr std::string_view kEventPaused = "paused";
inline constexpr std::string_view kEventAttempt = "attempt";
inline constexpr std::string_view kEventRetrying = "retrying";
inline constexpr std::string_view kEventStep = "step";
inline constexpr std::string_view kEventFinished = "finished";

struct RunEvent {
  EventKind kind;
  int step = -1;   // -1 for the run as a whole and its first sign-in
  chain::Run run;  // a copy the listener may keep
};

using Listener = std::function<void(const RunEvent&)>;

}  // namespace dravo::chainrun
