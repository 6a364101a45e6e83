#pragma once

#include <string>

#include "l10n/phrase.h"

namespace dravo::traffic {

// Why an exchange failed: where (one of the kStage words) and what happened, as a phrase that
// can be shown later in either language.
struct Failure {
  std::string stage{};
  l10n::Phrase message;

  // Phrases compare by key and arguments (their rendered text depends on the language).
  friend bool operator==(const Failure& a, const Failure& b) {
    return a.stage == b.stage && a.message.Same(b.message);
  }
};

}  // namespace dravo::traffic
