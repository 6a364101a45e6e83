#include "platform/storage/vault/problems.h"

#include <algorithm>

#include "base/strings.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

std::string KindName(base::json::Expected expected) {
  using base::json::Expected;
  switch (expected) {
    case Expected::kBool:
      return l10n::T("platform.vault.kind.bool");
    case Expected::kNumber:
      return l10n::T("platform.vault.kind.number");
    case Expected::kArray:
      return l10n::T("platform.vault.kind.array");
    case Expected::kString:
      return l10n::T("platform.vault.kind.string");
    case Expected::kOther:
      return l10n::T("platform.vault.kind.other");
    case Expected::kObject:
      break;
  }
  return l10n::T("platform.vault.kind.object");
}

std::string JsonReason(std::string_view bytes, const base::json::Error& failure) {
  using Kind = base::json::Error::Kind;
  if (base::TrimSpace(bytes).empty()) return l10n::T("platform.vault.problem.empty-file");
  if (failure.kind == Kind::kSyntax) {
    if (failure.offset >= static_cast<std::int64_t>(bytes.size())) {
      return l10n::T("platform.vault.problem.json-truncated");
    }
    std::int64_t line = 1, column = 1;
    std::size_t before = failure.offset > 0 ? static_cast<std::size_t>(failure.offset - 1) : 0;
    for (std::size_t i = 0; i < before; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    return l10n::T("platform.vault.json-error-line-column",
                   {{"line", std::to_string(line)}, {"column", std::to_string(column)}});
  }
  if (failure.kind == Kind::kType) {
    if (!failure.field.empty()) {
      return l10n::T("platform.vault.field-expects",
                     {{"field", failure.field}, {"kind", KindName(failure.expected)}});
    }
    return l10n::T("platform.vault.problem.json-object-expected");
  }
  return l10n::T("platform.vault.problem.json-invalid");
}

l10n::Error Malformed(const std::filesystem::path& path, std::string_view bytes,
                      const base::json::Error& failure) {
  l10n::Error cause = l10n::Error::WithDetail<base::json::Error>(
      failure, [](const base::json::Error& e) { return e.message; });
  MalformedFile detail{path.filename().string(), JsonReason(bytes, failure)};
  return l10n::Error::WithDetail<MalformedFile>(
      std::move(detail),
      [](const MalformedFile& m) {
        return l10n::T("platform.vault.problem.parse", {{"file", m.file}, {"reason", m.reason}});
      },
      &cause);
}

std::string FileReason(const l10n::Error& error) {
  if (const auto* malformed = error.Find<MalformedFile>()) return malformed->reason;
  if (error.Is(safefs::kTooLarge)) {
    return l10n::T("platform.vault.file-larger-than-mb",
                   {{"megabytes", safefs::kWorkspaceFileLimit >> 20}});
  }
  if (error.Is(safefs::kSymbolicLink)) return l10n::T("platform.vault.problem.symlink");
  if (error.Is(safefs::kNotRegular)) return l10n::T("platform.vault.problem.not-regular");
  if (l10n::IsPermission(error)) return l10n::T("platform.vault.problem.no-read-permission");
  return error.Message();
}

Problem ProblemAt(const std::filesystem::path& path, std::string message) {
  Problem problem;
  problem.path = path.string();
  problem.message = std::move(message);
  return problem;
}

Problem RepairedCopy(const std::filesystem::path& root, const std::filesystem::path& copy,
                     const std::filesystem::path& owner) {
  const std::string file = l10n::T("platform.vault.quoted", {{"name", RelativeTo(root, owner)}});
  return ProblemAt(copy, l10n::T("platform.vault.problem.copy-new-id", {{"file", file}}));
}

Problem RejectedRule(std::string_view kind, const std::filesystem::path& path,
                     const l10n::Error& error) {
  Problem p;
  p.path = path.string();
  p.message = l10n::T("platform.vault.problem.skipped",
                      {{"kind", std::string(kind)}, {"reason", FileReason(error)}});
  return p;
}

void SortProblems(std::vector<Problem>& problems) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.path < b.path; });
}

mocks::Problem MockProblem(Problem problem, mocks::CaseID case_id, bool blocking) {
  return mocks::Problem{std::move(problem.path), std::move(problem.message), std::move(case_id),
                        blocking};
}

std::string QuotedNames(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> quoted;
  for (const auto& path : paths) {
    quoted.push_back(l10n::T("platform.vault.quoted", {{"name", path.filename().string()}}));
  }
  if (quoted.empty()) return {};
  if (quoted.size() == 1) return quoted.front();
  std::string list;
  for (std::size_t i = 0; i + 1 < quoted.size(); ++i) {
    if (i > 0) list += ", ";
    list += quoted[i];
  }
  return l10n::T("platform.vault.list.and", {{"list", list}, {"last", quoted.back()}});
}

}  // namespace dravo::vault
