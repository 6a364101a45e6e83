#include "platform/storage/vault/rule_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "base/json.h"
#include "base/utf8.h"
#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"

namespace dravo::vault {

namespace {

using l10n::Error;
using l10n::Result;

// The only part of a rule file the body steps look at.
struct BodyRef {
  std::string body_file;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("bodyFile", &BodyRef::body_file)};
  }
};
struct RuleRef {
  BodyRef response;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("response", &RuleRef::response)};
  }
};

// The older form: the body inline as text.
struct InlineBody {
  std::string body;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("body", &InlineBody::body)};
  }
};
struct LegacyRule {
  InlineBody response;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("response", &LegacyRule::response)};
  }
};

// The rule's body reference; empty when it has none or the file doesn't read.
std::string BodyFileOf(const fs::path& path) {
  RuleRef rule;
  if (!ReadJSON(path, rule)) return "";
  return rule.response.body_file;
}

Error DeleteError(const fs::path& path, std::string_view suffix, int err) {
  return Error::Wrap(Error::Os("remove", path.string(), err), "platform.vault.error.delete",
                     {{"file", BodyBase(path, suffix)}});
}

}  // namespace

// ---- Staged inline bodies ----

BodyStage::~BodyStage() {
  if (root_.empty()) return;
  std::error_code ec;
  fs::remove_all(root_, ec);
}

Result<fs::path> BodyStage::Put(const fs::path& rule, std::string_view base,
                                std::string_view content_type, std::string_view body) {
  std::lock_guard lock(mu_);
  if (root_.empty()) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    std::string pattern = (temp / "dravo-staged-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(Error::Os("mkdtemp", pattern, errno));
    }
    root_ = pattern;
  }
  std::string ext = BodyExtension(content_type, base::utf8::Valid(body) ? ".txt" : ".bin");
  fs::path file = root_ / RevisionOf(rule.string()) / (std::string(base) + ".body" + ext);
  if (auto r = WriteFileAtomic(file, body); !r) return std::unexpected(r.error());
  return file;
}

// ---- Reading and writing ----

Result<mocks::Rule> ReadRuleFile(const fs::path& path, std::string_view suffix,
                                 const InlineBodies& inline_bodies, std::string* refused) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  mocks::Rule rule;
  if (auto r = DecodeJSON(path, *bytes, rule); !r) return std::unexpected(r.error());
  const fs::path folder = path.parent_path();
  const std::string stored = std::move(rule.response.body_file);
  rule.response.body_file = ResolveBody(folder, stored).string();

  LegacyRule legacy;
  if (!rule.response.body_file.empty() || !base::json::Unmarshal(*bytes, legacy) ||
      legacy.response.body.empty()) {
    if (refused != nullptr && rule.response.body_file.empty()) *refused = stored;
    return rule;
  }
  if (inline_bodies.rewrite) {
    return WriteRuleFile(path, path, suffix, rule, ReplaceBody(legacy.response.body));
  }
  if (inline_bodies.stage != nullptr) {
    auto staged = inline_bodies.stage->Put(path, BodyBase(path, suffix),
                                           rule.response.ContentType(), legacy.response.body);
    if (!staged) return std::unexpected(staged.error());
    rule.response.body_file = staged->string();
  }
  return rule;
}

Result<mocks::Rule> WriteRuleFile(const fs::path& previous, const fs::path& path,
                                  std::string_view suffix, const mocks::Rule& rule,
                                  const BodyChange& requested) {
  const fs::path folder = path.parent_path();
  std::string base = BodyBase(path, suffix);
  BodyChange change = requested;

  // 1. A change of letter case only renames the file in place.
  auto current = RenameSameFile(previous, path);
  if (!current) return std::unexpected(current.error());
  const bool renamed = !previous.empty() && *current != previous;
  auto undo_rename = [&] {
    if (renamed) std::rename(path.c_str(), previous.c_str());
  };

  // 2.-5. The stored body, unless another rule file shares it.
  fs::path stored;
  if (!current->empty()) {
    if (auto s = ReadStoredBody(*current)) stored = *s;
  }
  const bool in_place =
      change.mode == BodyKeep && BodyNamed(stored, base) && stored.parent_path() == folder;
  if (!stored.empty() && !in_place && BodyShared(*current, suffix, stored)) {
    if (change.mode == BodyKeep) change = CopyBody(stored);
    if (BodyNamed(stored, base)) {
      auto free = FreeBodyBase(folder, base);
      if (!free) {
        undo_rename();
        return std::unexpected(free.error());
      }
      base = *free;
    }
    stored.clear();
  }

  // 6. A rule without a body of its own gets a copy of the file it names.
  if (change.mode == BodyKeep && stored.empty() && !rule.response.body_file.empty()) {
    auto given = GivenBody(folder, rule.response.body_file);
    if (!given) {
      undo_rename();
      return std::unexpected(given.error());
    }
    change = CopyBody(*given);
  }

  // 7.-8. The new body under its final name; the one it replaces stays until the rule is written.
  auto body = StageBody(folder, base, stored, rule.response.ContentType(), change);
  if (!body) {
    undo_rename();
    return std::unexpected(body.error());
  }

  // 9.
  mocks::Rule written = rule;
  written.response.body_file = body->name();
  if (auto r = WriteJSON(path, written); !r) {
    body->Rollback();
    undo_rename();
    return std::unexpected(r.error());
  }
  if (auto r = body->Commit(); !r) return std::unexpected(r.error());

  // 10.
  if (!current->empty() && *current != path && ::unlink(current->c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(Error::Wrap(Error::Os("remove", current->string(), errno),
                                       "platform.vault.error.delete-previous-file"));
  }
  // 11.
  if (!written.response.body_file.empty()) {
    written.response.body_file = (folder / written.response.body_file).string();
  }
  return written;
}

Result<fs::path> ReadStoredBody(const fs::path& path) {
  RuleRef rule;
  if (auto r = ReadJSON(path, rule); !r) return std::unexpected(r.error());
  return ResolveBody(path.parent_path(), rule.response.body_file);
}

bool BodyNamed(const fs::path& body, std::string_view base) {
  if (body.empty()) return false;
  std::string name = body.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  return name == std::string(base) + ".body" + name.substr(dot);
}

bool BodyShared(const fs::path& file, std::string_view suffix, const fs::path& body) {
  const fs::path folder = file.parent_path();
  auto entries = ListFolder(folder, true);
  if (!entries) return true;  // nothing is moved or deleted on an uncertain answer
  for (const Entry& entry : *entries) {
    if (entry.type == EntryType::kFolder || !entry.name.ends_with(suffix)) continue;
    const fs::path other = folder / entry.name;
    if (other == file) continue;
    auto named = ReadStoredBody(other);
    // Another spelling of the same file counts too (file systems that ignore letter case).
    if (named && !named->empty() && (*named == body || SameFile(*named, body))) return true;
  }
  return false;
}

Result<std::string> FreeBodyBase(const fs::path& folder, std::string_view base) {
  auto entries = ListFolder(folder, true);
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    std::string prefix = candidate + ".body.";
    bool taken = false;
    if (entries) {
      for (const Entry& entry : *entries) taken = taken || entry.name.starts_with(prefix);
    }
    if (!taken) return candidate;
  }
  return std::unexpected(Error::Annotated(
      kTooManyNames, l10n::T("platform.vault.quoted", {{"name", std::string(base) + ".body"}})));
}

std::string RefusedBodyNotice(std::string_view stored) {
  return l10n::T("platform.vault.error.body-file-not-allowed", {{"file", ShownName(stored)}});
}

std::string ShownName(std::string_view name) {
  if (base::utf8::Count(name) <= 80) return std::string(name);
  return std::string(base::utf8::Prefix(name, 80)) + "…";
}

Result<fs::path> GivenBody(const fs::path& folder, std::string_view body_file,
                           std::string_view refused) {
  if (body_file.empty()) return fs::path();
  if (fs::path(body_file).is_absolute()) return fs::path(body_file);
  fs::path inside = ResolveBody(folder, body_file);
  if (inside.empty()) {
    return std::unexpected(Error::New(std::string(refused), {{"file", ShownName(body_file)}}));
  }
  return inside;
}

// ---- Repair and deletion ----

FixFunc FixRule(std::string suffix) {
  return [suffix = std::move(suffix)](const fs::path& path, const std::string& id) -> Result<void> {
    std::map<std::string, std::string> fields{{"id", id}};
    fs::path copied;
    std::string reference = BodyFileOf(path);
    if (!reference.empty()) {
      fs::path folder = path.parent_path();
      std::string own = BodyBase(path, suffix) + ".body" + ExtensionOf(reference);
      fs::path source = ResolveBody(folder, reference);
      fs::path target = folder / own;
      if (reference != own && !source.empty() && FileIsFree(target) &&
          CopyFileAtomic(source, target)) {
        fields["response.bodyFile"] = own;
        copied = target;
      }
    }
    auto r = RewriteFields(path, fields);
    // Left behind, the copied body would block the next repair from giving the copy its own.
    if (!r && !copied.empty()) (void)RemoveBody(copied);
    return r;
  };
}

Result<void> DeleteRuleFile(const fs::path& path, std::string_view suffix) {
  fs::path body;
  if (auto stored = ReadStoredBody(path)) body = *stored;
  const bool shared = !body.empty() && BodyShared(path, suffix, body);
  if (::unlink(path.c_str()) != 0) return std::unexpected(DeleteError(path, suffix, errno));
  if (shared) return {};
  return RemoveBody(body);
}

// ---- Informational statuses ----

std::string LiftedNotice(int status) {
  return l10n::T("platform.vault.status-code-raised-200-mock",
                 {{"status", std::to_string(status)}});
}

void StatusLift::ReportLiftedStatus(Report report) {
  std::lock_guard lock(mu_);
  report_ = std::move(report);
}

void StatusLift::Lifted(const fs::path& path, int status) {
  if (status == 0) return;
  std::lock_guard lock(mu_);
  if (!report_) return;
  auto [it, inserted] = seen_.try_emplace(path, status);
  if (!inserted) {
    if (it->second == status) return;
    it->second = status;
  }
  report_(path, status);
}

int LiftRule(mocks::Rule& rule) {
  return mocks::LiftInformational(rule.response.status).value_or(0);
}

}  // namespace dravo::vault
