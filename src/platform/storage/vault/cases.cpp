#include "platform/storage/vault/cases.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/errors.h"
#include "domain/mocks/limits.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"
#include "platform/storage/vault/problems.h"
#include "platform/storage/vault/rule_files.h"
#include "platform/storage/vault/staging.h"

namespace dravo::vault {

namespace {

using mocks::Case;
using mocks::Override;

const Error kOverrideNoMockId = Error::Sentinel("platform.vault.error.override-no-mock-id");
// A symbolic link in place of a case folder.
const Error kFolderLink = Error::Sentinel("platform.vault.problem.symlink-folder");
constexpr std::string_view kCaseFile = "case.json";
constexpr std::string_view kOverrideSuffix = ".override.json";

// Why a case folder's header can't be used.
std::string ProblemReason(const Error& error) {
  if (l10n::IsNotExist(error)) return l10n::T("platform.vault.problem.no-case-json");
  if (error.Is(mocks::kCaseNameLong)) return l10n::T("platform.vault.problem.case-name-too-long");
  if (error.Is(mocks::kCaseNotFound)) return l10n::T("platform.vault.problem.no-case-id");
  return FileReason(error);
}

Result<Case> ReadCaseHeader(const fs::path& folder) {
  if (auto r = safefs::CheckDir(folder); !r) return std::unexpected(r.error());
  Case item;
  if (auto r = ReadJSON(folder / kCaseFile, item); !r) return std::unexpected(r.error());
  if (item.id.empty()) return std::unexpected(mocks::kCaseNotFound);
  item = item.Normalize();
  if (auto r = item.Validate(); !r) return std::unexpected(r.error());
  return item;
}

Result<void> WriteCase(const fs::path& folder, const Case& item) {
  return WriteJSON(folder / kCaseFile, Case{item.id, item.name, {}});
}

fs::path OverridePath(const fs::path& folder, const mocks::ID& mock_id) {
  return folder / (Slugify(mock_id) + std::string(kOverrideSuffix));
}

// The override as stored, its body file's plain name unresolved.
Result<Override> ReadOverrideRaw(const fs::path& path) {
  Override item;
  if (auto r = ReadJSON(path, item); !r) return std::unexpected(r.error());
  return item;
}

// The same with the body file as a full path beside the file (empty when it isn't a plain name).
Result<Override> ReadOverride(const fs::path& path) {
  auto item = ReadOverrideRaw(path);
  if (item) item->body_file = ResolveBody(path.parent_path(), item->body_file).string();
  return item;
}

struct ScannedOverride {
  Override item;
  std::string message;
  bool blocking = false;
  bool kept = false;
};

ScannedOverride ScanOverride(const fs::path& path) {
  ScannedOverride out;
  auto raw = ReadOverrideRaw(path);
  if (!raw) {
    out.message =
        l10n::T("platform.vault.problem.override-skipped", {{"reason", FileReason(raw.error())}});
    return out;
  }
  out.item = raw->Normalize();
  if (auto lifted = mocks::LiftInformational(out.item.status)) out.message = LiftedNotice(*lifted);
  if (out.item.mock_id.empty()) {
    out.message = l10n::T("platform.vault.problem.override-no-mock-id");
    return out;
  }
  if (!mocks::ValidStatus(out.item.status)) {
    out.message = l10n::T("platform.vault.override-skipped-status-code-outside",
                          {{"status", std::to_string(out.item.status)}});
    return out;
  }
  out.kept = true;
  const std::string stored = out.item.body_file;
  if (stored.empty()) return out;
  fs::path body = ResolveBody(path.parent_path(), stored);
  out.item.body_file = body.string();
  if (body.empty()) {
    out.message =
        l10n::T("platform.vault.body-file-not-allowed-expected", {{"file", ShownName(stored)}});
    out.blocking = out.item.enabled;
  } else if (FileIsFree(body)) {
    out.message = l10n::T("platform.vault.body-file-not-found-next", {{"file", ShownName(stored)}});
    out.blocking = out.item.enabled;
  }
  return out;
}

// The case's overrides, sorted by mock id; their problems go to `problems`.
Result<Case> CompleteCase(const fs::path& folder, Case item,
                          std::vector<mocks::Problem>* problems) {
  auto entries = ListFolder(folder, true);
  if (!entries) {
    return std::unexpected(Error::Wrap(entries.error(), "platform.vault.error.read-cases-folder"));
  }
  for (const Entry& entry : *entries) {
    if (entry.type == EntryType::kFolder || !entry.name.ends_with(kOverrideSuffix)) continue;
    const fs::path path = folder / entry.name;
    ScannedOverride scanned = ScanOverride(path);
    if (!scanned.message.empty() && problems) {
      problems->push_back({path.string(), scanned.message, item.id, scanned.blocking});
    }
    if (scanned.kept) item.overrides.push_back(std::move(scanned.item));
  }
  std::stable_sort(item.overrides.begin(), item.overrides.end(),
                   [](const Override& a, const Override& b) { return a.mock_id < b.mock_id; });
  return item;
}

Result<Case> ReadCase(const fs::path& folder) {
  auto header = ReadCaseHeader(folder);
  if (!header) return std::unexpected(header.error());
  return CompleteCase(folder, std::move(*header), nullptr);
}

// The last Content-Type of the headers, any letter case of the name.
std::string LastContentType(const std::vector<mocks::Header>& headers) {
  std::string out;
  for (const auto& header : headers) {
    if (base::utf8::EqualFold(header.name, "Content-Type")) out = header.value;
  }
  return out;
}

// Writes an override into a case folder. The new body stands under its final name before the
// override file is written, and the one it replaces is removed only after.
Result<Override> SaveOverrideIn(const fs::path& folder, const Override& item,
                                const BodyChange& requested) {
  const fs::path target = OverridePath(folder, item.mock_id);
  const std::string base = BodyBase(target, kOverrideSuffix);
  auto existing = ReadOverride(target);
  const fs::path current = existing ? fs::path(existing->body_file) : fs::path();
  BodyChange change = requested;
  if (change.mode == BodyKeep && !item.body_file.empty() && current.empty()) {
    auto given = GivenBody(folder, item.body_file, "platform.vault.body-file-not-allowed-expected");
    if (!given) return std::unexpected(given.error());
    change = CopyBody(*given);
  }
  auto body = StageBody(folder, base, current, LastContentType(item.headers), change);
  if (!body) return std::unexpected(body.error());
  Override written = item;
  written.body_file = body->name();
  if (auto r = WriteJSON(target, written); !r) {
    body->Rollback();
    return std::unexpected(r.error());
  }
  if (auto r = body->Commit(); !r) return std::unexpected(r.error());
  if (!written.body_file.empty()) written.body_file = (folder / written.body_file).string();
  return written;
}

Result<void> DeleteOverrideIn(const fs::path& folder, const mocks::ID& mock_id) {
  const fs::path path = OverridePath(folder, mock_id);
  auto item = ReadOverride(path);
  if (!item) {
    if (l10n::IsNotExist(item.error())) return std::unexpected(mocks::kOverrideNotFound);
    return std::unexpected(item.error());
  }
  if (::unlink(path.c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path.string(), errno),
                                       "platform.vault.error.delete-override"));
  }
  return RemoveBody(item->body_file);
}

}  // namespace

Cases::Cases(fs::path root) : root_(std::move(root)) {}

// ---- Scans ----

Result<std::vector<Cases::FoundCase>> Cases::ScanFound() {
  auto entries = ListFolder(root_);
  if (!entries) {
    if (l10n::IsNotExist(entries.error())) {
      index_.Reset();
      return std::vector<FoundCase>{};
    }
    return std::unexpected(Error::Wrap(entries.error(), "platform.vault.error.read-cases-folder"));
  }
  Resolver resolver(root_, index_, *this, [](const fs::path& path, const std::string& id) {
    return RewriteID(path, id);
  });
  std::vector<FoundCase> found;
  for (const Entry& entry : *entries) {
    // A linked folder is never read, but is shown as a skipped case.
    if (IsFolderLink(root_, entry)) {
      found.push_back({.item = {}, .directory = root_ / entry.name, .failure = kFolderLink});
      continue;
    }
    if (entry.type != EntryType::kFolder) continue;
    FoundCase item{.item = {}, .directory = root_ / entry.name, .failure = std::nullopt};
    if (auto header = ReadCaseHeader(item.directory)) {
      item.item = std::move(*header);
      resolver.Add(item.item.id, item.directory / kCaseFile);
    } else {
      item.failure = header.error();
    }
    found.push_back(std::move(item));
  }
  auto ids = resolver.Resolve();
  for (FoundCase& item : found) {
    if (!item.failure) item.item.id = ids[item.directory / kCaseFile];
  }
  return found;
}

Result<Cases::Listing> Cases::Scan() {
  auto found = ScanFound();
  if (!found) return std::unexpected(found.error());
  Listing listing;
  std::vector<std::pair<Case, fs::path>> kept;
  for (FoundCase& item : *found) {
    std::optional<Error> failure = item.failure;
    if (!failure) {
      auto complete = CompleteCase(item.directory, std::move(item.item), &listing.problems);
      if (complete) {
        kept.emplace_back(std::move(*complete), item.directory);
        continue;
      }
      failure = complete.error();
    }
    const fs::path at = failure->Is(kFolderLink) ? item.directory : item.directory / kCaseFile;
    listing.problems.push_back(
        {at.string(),
         l10n::T("platform.vault.problem.case-skipped", {{"reason", ProblemReason(*failure)}}),
         {},
         false});
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    keys.emplace_back(base::utf8::ToLower(kept[i].first.name), i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Duplicate names, groups in the order of their first member.
  std::vector<std::pair<std::string, std::vector<fs::path>>> groups;
  for (const auto& key : keys) {
    auto& [item, folder] = kept[key.second];
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == item.name; });
    if (group == groups.end()) {
      groups.push_back({item.name, {folder}});
    } else {
      group->second.push_back(folder);
    }
    listing.cases.push_back(std::move(item));
  }
  for (const auto& [name, folders] : groups) {
    if (folders.size() < 2) continue;
    listing.problems.push_back({(folders.front() / kCaseFile).string(),
                                l10n::T("platform.vault.name-repeats-folders-case-cannot",
                                        {{"name", name}, {"folders", QuotedNames(folders)}}),
                                {},
                                false});
  }
  return listing;
}

Result<fs::path> Cases::Locate(const mocks::CaseID& id) {
  if (id.empty()) return std::unexpected(mocks::kCaseNotFound);
  if (auto known = index_.Lookup(id)) return known->parent_path();
  if (auto scanned = ScanFound(); !scanned) return std::unexpected(scanned.error());
  if (auto known = index_.Lookup(id)) return known->parent_path();
  return std::unexpected(mocks::kCaseNotFound);
}

Result<void> Cases::EnsureNameFree(std::string_view name, const mocks::CaseID& except) {
  auto listing = Scan();
  if (!listing) return std::unexpected(listing.error());
  if (mocks::CaseNameTaken(listing->cases, name, except)) {
    return std::unexpected(mocks::kCaseNameTaken);
  }
  return {};
}

Result<fs::path> Cases::FreeDirectory(std::string_view name, const fs::path& current) {
  return UniquePath(root_, Slugify(name), "", FreeOrCurrent(current));
}

// ---- Operations ----

Result<Cases::Listing> Cases::ListWithProblems(const base::Context&) {
  std::lock_guard lock(mu_);
  return Scan();
}

Result<std::vector<Case>> Cases::List(const base::Context& ctx) {
  auto listing = ListWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->cases);
}

Result<Case> Cases::Get(const base::Context&, const mocks::CaseID& id) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  auto item = ReadCase(*folder);
  if (!item) return std::unexpected(item.error());
  item->id = id;
  return item;
}

Result<Case> Cases::Create(const base::Context&, std::string_view name) {
  Case item = mocks::NewCase(traffic::NewID().String(), name);
  if (auto r = item.Validate(); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  if (auto r = EnsureNameFree(item.name, {}); !r) return std::unexpected(r.error());
  auto folder = FreeDirectory(item.name, {});
  if (!folder) return std::unexpected(folder.error());
  if (auto r = WriteCase(*folder, item); !r)
    return std::unexpected(RemoveAfterFailure(*folder, r.error()));
  index_.Remember(item.id, *folder / kCaseFile);
  return item;
}

Result<Case> Cases::Rename(const base::Context&, const mocks::CaseID& id, std::string_view name) {
  Case renamed = mocks::NewCase(id, name);
  if (auto r = renamed.Validate(); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  if (auto r = EnsureNameFree(renamed.name, id); !r) return std::unexpected(r.error());
  auto target = FreeDirectory(renamed.name, *folder);
  if (!target) return std::unexpected(target.error());
  const bool moved = *target != *folder;
  if (moved && std::rename(folder->c_str(), target->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("rename", folder->string(), errno),
                                       "platform.vault.error.rename-case-folder"));
  }
  if (auto r = WriteCase(*target, renamed); !r) {
    // The folder goes back, so that its name and case.json keep telling the same case.
    if (moved && std::rename(target->c_str(), folder->c_str()) != 0) {
      return std::unexpected(
          Error::Join({r.error(), Error::Wrap(Error::Os("rename", target->string(), errno),
                                              "platform.vault.error.rename-case-folder")}));
    }
    return std::unexpected(r.error());
  }
  index_.Remember(id, *target / kCaseFile);
  return ReadCase(*target);
}

Result<Case> Cases::Copy(const base::Context& ctx, const mocks::CaseID& id, std::string_view name) {
  Case copy = mocks::NewCase(traffic::NewID().String(), name);
  if (auto r = copy.Validate(); !r) return std::unexpected(r.error());
  std::lock_guard lock(mu_);
  if (auto r = EnsureNameFree(copy.name, {}); !r) return std::unexpected(r.error());
  auto source_folder = Locate(id);
  if (!source_folder) return std::unexpected(source_folder.error());
  auto source = ReadCase(*source_folder);
  if (!source) return std::unexpected(source.error());
  auto folder = FreeDirectory(copy.name, {});
  if (!folder) return std::unexpected(folder.error());
  if (auto r = WriteCase(*folder, copy); !r)
    return std::unexpected(RemoveAfterFailure(*folder, r.error()));
  for (const Override& item : source->overrides) {
    if (ctx.Done()) return std::unexpected(RemoveAfterFailure(*folder, ContextError(ctx)));
    BodyChange change;
    change.mode = BodyRemove;
    if (!item.body_file.empty()) change = CopyBody(item.body_file);
    Override plain = item;
    plain.body_file.clear();
    if (auto r = SaveOverrideIn(*folder, plain, change); !r) {
      return std::unexpected(RemoveAfterFailure(
          *folder, Error::Wrap(r.error(), "platform.vault.error.copy-override-body",
                               {{"mock", item.mock_id}})));
    }
  }
  auto made = ReadCase(*folder);
  if (!made) return std::unexpected(RemoveAfterFailure(*folder, made.error()));
  return made;
}

Result<void> Cases::Delete(const base::Context&, const mocks::CaseID& id) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  if (auto r = RemoveTree(*folder, "platform.vault.error.delete-case"); !r)
    return std::unexpected(r.error());
  index_.Forget(id);
  return {};
}

Result<Override> Cases::SaveOverride(const base::Context&, const mocks::CaseID& id,
                                     const Override& given, const BodyChange& change) {
  Override item = given.Normalize();
  if (auto r = item.Validate(); !r) return std::unexpected(r.error());
  if (item.mock_id.empty()) return std::unexpected(kOverrideNoMockId);
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  return SaveOverrideIn(*folder, item, change);
}

Result<void> Cases::DeleteOverride(const base::Context&, const mocks::CaseID& id,
                                   const mocks::ID& mock_id) {
  std::lock_guard lock(mu_);
  auto folder = Locate(id);
  if (!folder) return std::unexpected(folder.error());
  return DeleteOverrideIn(*folder, mock_id);
}

Result<void> Cases::DropOverrides(const base::Context&, const mocks::ID& mock_id) {
  std::lock_guard lock(mu_);
  auto entries = ListFolder(root_);
  if (!entries) {
    if (l10n::IsNotExist(entries.error())) return {};
    return std::unexpected(Error::Wrap(entries.error(), "platform.vault.error.read-cases-folder"));
  }
  std::vector<Error> errors;
  for (const Entry& entry : *entries) {
    if (entry.type != EntryType::kFolder) continue;
    auto r = DeleteOverrideIn(root_ / entry.name, mock_id);
    if (!r && !r.error().Is(mocks::kOverrideNotFound)) errors.push_back(r.error());
  }
  if (auto joined = l10n::JoinAll(std::move(errors))) return std::unexpected(*joined);
  return {};
}

}  // namespace dravo::vault
