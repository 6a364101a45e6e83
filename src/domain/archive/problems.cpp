/*
 * Builds errors that carry a Problem as typed detail, which ProblemOf finds again.
 */
#include "domain/archive/problems.h"

namespace dravo::archive {

const l10n::Error kManifestFormat = l10n::Error::Sentinel("platform.vault.archive.manifest-format");

l10n::Error ProblemError(std::string_view code, std::string_view file, l10n::Error error) {
  // Copied before `error` is moved into the Problem; the copy serves as the cause, so Is still
  // matches what the error wraps.
  const l10n::Error cause = error;
  return l10n::Error::WithDetail<Problem>(
      Problem{.code = std::string(code), .file = std::string(file), .error = std::move(error)},
      [](const Problem& p) { return p.error.Message(); }, &cause);
}

const Problem* ProblemOf(const l10n::Error& error) { return error.Find<Problem>(); }

l10n::Error TooLargeError() {
  return ProblemError(problem::kTooLarge, "",
                      l10n::Error::New("platform.vault.archive.too-large",
                                       {{"megabytes", kMaxArchiveBytes >> 20}}));
}

}  // namespace dravo::archive
