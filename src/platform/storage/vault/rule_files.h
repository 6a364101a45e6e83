#pragma once

// Rule files: one mock rule per JSON file (mocks, mock-server endpoints), its response body in a
// body file beside it. A body file belongs to the rule file whose base name it carries; one that
// another rule file of the same kind in the folder names too is shared, and is never moved,
// overwritten or deleted on behalf of one of its users.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::vault {

// Where the bodies of older rule files (an inline "body" text) are kept while their workspace
// isn't trusted and so may not be rewritten: a private folder outside the workspace, made on
// first use and removed with the object.
class BodyStage {
 public:
  BodyStage() = default;
  BodyStage(const BodyStage&) = delete;
  BodyStage& operator=(const BodyStage&) = delete;
  ~BodyStage();

  // Writes the inline body of the rule file at `rule`; gives the staged file's full path.
  l10n::Result<std::filesystem::path> Put(const std::filesystem::path& rule, std::string_view base,
                                          std::string_view content_type, std::string_view body);

 private:
  std::mutex mu_;
  std::filesystem::path root_;
};

// How a read treats an older rule file with an inline body.
struct InlineBodies {
  bool rewrite = false;        // convert the file: write the body file, rewrite the rule file
  BodyStage* stage = nullptr;  // otherwise the body is served from here; none: no body
};

// The rule in the file, its body file as a full path (empty when the stored name isn't a bare
// body file name beside it). `refused`, when given, receives such a refused name, so that the
// store can tell why the rule answers without a body.
l10n::Result<mocks::Rule> ReadRuleFile(const std::filesystem::path& path, std::string_view suffix,
                                       const InlineBodies& inline_bodies = {},
                                       std::string* refused = nullptr);
// "body file “{file}” isn’t allowed: expected the name of a file next to the rule file".
std::string RefusedBodyNotice(std::string_view stored);
// Writes the rule to `path` and applies the change to its body file, then removes `previous` (the
// rule's current file, empty for a new rule) when it is another file. The new body is written
// under its final name before the rule file and the replaced body is removed after it, so a
// failure leaves the old rule with its old body. The rule's body file, when the change keeps the
// body and the rule has none yet, is copied in: a full path as it is, a bare name from `path`'s
// folder; anything else is refused. Gives the rule as written, its body file as a full path.
l10n::Result<mocks::Rule> WriteRuleFile(const std::filesystem::path& previous,
                                        const std::filesystem::path& path, std::string_view suffix,
                                        const mocks::Rule& rule, const BodyChange& change);
// The body file the rule file names, as a full path; empty for none.
l10n::Result<std::filesystem::path> ReadStoredBody(const std::filesystem::path& path);
// Whether the body's name is the base, ".body" and its own extension.
bool BodyNamed(const std::filesystem::path& body, std::string_view base);
// Whether another rule file with the suffix in the file's folder names the body; yes when the
// folder can't be listed.
bool BodyShared(const std::filesystem::path& file, std::string_view suffix,
                const std::filesystem::path& body);
// "base 2", "base 3"… the first that no body file of the folder starts with.
l10n::Result<std::string> FreeBodyBase(const std::filesystem::path& folder, std::string_view base);
// A body file named by a caller: empty stays empty, a full path stays as it is (the service layer
// lets only the user's file dialog give one), a bare body file name lies in the folder; anything
// else (a relative path such as "../x.body.json") is refused with the message of `refused`.
l10n::Result<std::filesystem::path> GivenBody(
    const std::filesystem::path& folder, std::string_view body_file,
    std::string_view refused = "platform.vault.error.body-file-not-allowed");
// At most 80 characters of a stored name, for messages.
std::string ShownName(std::string_view name);

// The repair step for copies of rule files with the suffix (".mock.json", ".endpoint.json"): sets
// the copy's "id" and gives the copy a body file of its own, so that editing one rule's body no
// longer changes the other's.
FixFunc FixRule(std::string suffix);
// Deletes a rule file and then its body file, unless another rule file with the suffix in the
// same folder still names that body (or the folder can't be listed to tell).
l10n::Result<void> DeleteRuleFile(const std::filesystem::path& path, std::string_view suffix);

// "status code {status} raised to 200: the mock doesn't send 1xx responses".
std::string LiftedNotice(int status);

// Tells, once per file and status, that a rule file's informational status is served as 200.
class StatusLift {
 public:
  using Report = std::function<void(const std::filesystem::path&, int status)>;

  // Replaces the callback; what was reported stays reported.
  void ReportLiftedStatus(Report report);
  // Status 0: nothing was lifted. The callback runs under the lift's mutex.
  void Lifted(const std::filesystem::path& path, int status);

 private:
  std::mutex mu_;
  Report report_;
  std::map<std::filesystem::path, int> seen_;
};

// Serves an informational status as 200; gives the status as read, or 0 when none was lifted.
int LiftRule(mocks::Rule& rule);

}  // namespace dravo::vault
