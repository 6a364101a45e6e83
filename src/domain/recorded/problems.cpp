#include "domain/recorded/problems.h"

namespace dravo::recorded {

Problem NoSteps() {
  return {std::string(kProblemNoSteps), l10n::Phrase::New("domain.chain.traffic.no-steps")};
}

Problem TooManySteps() {
  return {std::string(kProblemTooManySteps),
          l10n::Phrase::New("domain.chain.traffic.too-many-steps", {{"max", kMaxSteps}})};
}

Problem TooManyValues() {
  return {std::string(kProblemTooManyValues),
          l10n::Phrase::New("domain.chain.traffic.too-many-values")};
}

}  // namespace dravo::recorded
