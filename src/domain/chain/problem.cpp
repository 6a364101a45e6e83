#include "domain/chain/problem.h"

namespace dravo::chain {

l10n::Error ProblemError(Problem problem) {
  return l10n::Error::WithDetail<Problem>(std::move(problem),
                                          [](const Problem& p) { return p.message.String(); });
}

const Problem* ProblemOf(const l10n::Error& error) { return error.Find<Problem>(); }

}  // namespace dravo::chain
