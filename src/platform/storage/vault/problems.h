#pragma once

// Readable reasons for workspace files that a scan could not read.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/mocks/problem.h"
#include "l10n/error.h"

namespace dravo::vault {

// One readable problem of a workspace file.
struct Problem {
  std::string path;
  std::string message;
  std::string case_id;    // not serialised
  bool blocking = false;  // not serialised
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("path", &Problem::path),
                      base::json::Member("message", &Problem::message)};
  }
};

// Carried by the error of a JSON file that failed to decode; its text is rendered on request.
struct MalformedFile {
  std::string file;    // base name
  std::string reason;  // localised when the error was made
};

// Decodes workspace JSON; a failure becomes the readable malformed-file error.
l10n::Error Malformed(const std::filesystem::path& path, std::string_view bytes,
                      const base::json::Error& failure);
template <class T>
l10n::Result<void> DecodeJSON(const std::filesystem::path& path, std::string_view bytes,
                              T& destination) {
  auto r = base::json::Unmarshal(bytes, destination);
  if (!r) return std::unexpected(Malformed(path, bytes, r.error()));
  return {};
}

std::string JsonReason(std::string_view bytes, const base::json::Error& failure);
std::string KindName(base::json::Expected expected);
// The reason for any read failure of a workspace file.
std::string FileReason(const l10n::Error& error);
// A problem of the file, never blocking.
Problem ProblemAt(const std::filesystem::path& path, std::string message);
// A copy that got a new identifier since `owner` keeps the one both held: "the same id as in
// {file}: this copy got a new id", {file} relative to the store's root.
Problem RepairedCopy(const std::filesystem::path& root, const std::filesystem::path& copy,
                     const std::filesystem::path& owner);
// A skipped file: "{kind} skipped: {reason}".
Problem RejectedRule(std::string_view kind, const std::filesystem::path& path,
                     const l10n::Error& error);
// The base names quoted and listed: "“a”, “b” and “c”".
std::string QuotedNames(const std::vector<std::filesystem::path>& paths);

// Stable sort by path.
void SortProblems(std::vector<Problem>& problems);
// The same problem as the mock stores report it.
mocks::Problem MockProblem(Problem problem, mocks::CaseID case_id = {}, bool blocking = false);

}  // namespace dravo::vault
