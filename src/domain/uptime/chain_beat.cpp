#include "domain/uptime/chain_beat.h"

namespace dravo::uptime {

std::string_view Name(AuthOutcome outcome) {
  switch (outcome) {
    case AuthOutcome::kReused:
      return "reused";
    case AuthOutcome::kRefreshed:
      return "refreshed";
    case AuthOutcome::kSignedIn:
      return "signedIn";
    case AuthOutcome::kFailed:
      return "failed";
    case AuthOutcome::kNone:
      break;
  }
  return {};
}

bool Sent(AuthOutcome outcome) {
  return outcome == AuthOutcome::kRefreshed || outcome == AuthOutcome::kSignedIn ||
         outcome == AuthOutcome::kFailed;
}

}  // namespace dravo::uptime
