/*
 * Keeps environments as files in one flat folder, with an index from identifier to path that
 * spares most lookups a scan. A scan reads the files, lets a resolver settle which of several
 * files sharing an identifier keeps it, and refreshes the index; listing, and a lookup the index
 * can't answer, go through it. Save and Delete hold `writes_` from the lookup to the index update,
 * and take `mu_` briefly inside it. The index is changed after the disk, so a failed write leaves
 * it pointing at the old file.
 */
#include "platform/storage/vault/environments.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/utf8.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/secrets.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"

namespace dravo::vault {

namespace {

using apiclient::Environment;
using apiclient::EnvironmentID;

const Error kEnvironmentNoId = Error::Sentinel("platform.vault.error.environment-no-id");

std::string KindEnvironment() { return l10n::T("platform.vault.kind-name.environment"); }

}  // namespace

Environments::Environments(fs::path root) : root_(std::move(root)) {}

// Reads all files before any identifier is settled, because who keeps a shared one depends on the
// whole group. The returned identifiers can therefore differ from those in the files.
Result<std::vector<Environments::Found>> Environments::Scan(std::vector<Problem>* problems) {
  // Names beginning with "." count here: the folder is flat and holds no staging folders.
  auto entries = ListFolder(root_, true);
  if (!entries) {
    // A missing folder means no environments, not a failure. The index is emptied as well, or
    // identifiers from before the folder went away would still be found.
    if (l10n::IsNotExist(entries.error())) {
      std::lock_guard lock(mu_);
      index_.Reset();
      return std::vector<Found>{};
    }
    return std::unexpected(
        Error::Wrap(entries.error(), "platform.vault.error.read-environments-folder"));
  }
  std::lock_guard lock(mu_);
  Resolver resolver(root_, index_, *this, RewriteID);
  std::vector<Found> found;
  for (const Entry& entry : *entries) {
    if (entry.type == EntryType::kFolder || !entry.name.ends_with(kEnvironmentSuffix)) continue;
    const fs::path path = root_ / entry.name;
    Environment environment;
    auto read = ReadJSON(path, environment);
    // An empty identifier is treated like an unreadable file; otherwise all such files would count
    // as copies of one another.
    if (read && environment.id.empty()) read = std::unexpected(kNoIdField);
    if (!read) {
      // Left on disk as it is (a merge conflict, a half edit): the user sees why it's missing.
      if (problems) problems->push_back(RejectedRule(KindEnvironment(), path, read.error()));
      // Skipped before `resolver.Add`, so a rejected file claims no identifier.
      continue;
    }
    resolver.Add(environment.id.String(), path);
    found.push_back({std::move(environment), path});
  }
  auto ids = resolver.Resolve();
  for (Found& f : found) f.environment.id = EnvironmentID(ids[f.path]);
  return found;
}

Result<Environments::Listing> Environments::ListWithProblems(const base::Context&) {
  if (auto r = safefs::MakeFolders(root_, kDirMode); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.vault.error.create-environments-folder"));
  }
  Listing listing;
  auto found = Scan(&listing.problems);
  if (!found) return std::unexpected(found.error());
  std::vector<std::pair<std::string, Environment>> keyed;
  keyed.reserve(found->size());
  for (Found& f : *found) {
    Environment environment = apiclient::Normalize(std::move(f.environment));
    // `std::move` is only a cast here: the key is computed from the name before the pair's
    // constructor moves the environment out.
    keyed.emplace_back(base::utf8::ToLower(environment.name), std::move(environment));
  }
  // Stable, so names equal without case keep the order of the scan: "alpha" in a1 stays ahead of
  // "Alpha" in a2.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, environment] : keyed) listing.environments.push_back(std::move(environment));
  SortProblems(listing.problems);
  return listing;
}

Result<std::vector<Environment>> Environments::List(const base::Context& ctx) {
  auto listing = ListWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->environments);
}

// Asks the index, and on a miss scans once and asks again. The first lock must end before the
// scan, since Scan takes `mu_` itself and the mutex is not recursive.
Result<fs::path> Environments::Locate(const base::Context&, const EnvironmentID& id) {
  {
    std::lock_guard lock(mu_);
    if (auto known = index_.Lookup(id.String())) return *known;
  }
  if (auto scanned = Scan(); !scanned) return std::unexpected(scanned.error());
  std::lock_guard lock(mu_);
  if (auto known = index_.Lookup(id.String())) return *known;
  return std::unexpected(apiclient::kEnvironmentNotFound);
}

Result<Environment> Environments::Get(const base::Context& ctx, const EnvironmentID& id) {
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  Environment environment;
  if (auto r = ReadJSON(*path, environment); !r) return std::unexpected(r.error());
  environment.id = id;  // a copy not yet rewritten still holds the identifier it was copied with
  return apiclient::Normalize(std::move(environment));
}

Result<Environment> Environments::Save(const base::Context& ctx, const Environment& given) {
  // Held to the end, so two saves through this store can't pick the same free file name.
  std::lock_guard writes(writes_);
  Environment environment = apiclient::Normalize(given);
  if (auto valid = apiclient::Validate(environment); !valid) {
    return std::unexpected(valid.error());
  }
  if (environment.id.empty()) return std::unexpected(kEnvironmentNoId);
  // Stays empty for a new environment. Any failure other than "not found" ends the save, because
  // writing on could give an existing identifier a second file.
  fs::path current;
  if (auto located = Locate(ctx, environment.id)) {
    current = *located;
  } else if (!located.error().Is(apiclient::kEnvironmentNotFound)) {
    return std::unexpected(located.error());
  }
  // The environment's own file counts as free. With "Prod" taken by another one the result is
  // "Prod 2"; once "Prod" is free, saving again moves it back.
  auto target =
      UniquePath(root_, Slugify(environment.name), kEnvironmentSuffix, FreeOrCurrent(current));
  if (!target) return std::unexpected(target.error());
  // Deals with a new name that means the same file, as when only letter case changes. The path it
  // returns is the one still to be removed after the write.
  auto old_path = RenameSameFile(current, *target);
  if (!old_path) return std::unexpected(old_path.error());
  // Written before the old file goes, so a failure here still leaves the old one in place.
  if (auto r = WriteJSON(*target, environment); !r) return std::unexpected(r.error());
  if (!old_path->empty() && *old_path != *target) {
    if (auto r = RemoveIfPresent(*old_path); !r) {
      // Two files would claim one identifier and the next scan would make a copy of one: put
      // the disk back as it was.
      (void)RemoveIfPresent(*target);
      return std::unexpected(
          Error::Wrap(r.error(), "platform.vault.error.delete-previous-environment-file"));
    }
  }
  std::lock_guard lock(mu_);
  index_.Remember(environment.id.String(), *target);
  return environment;
}

Result<void> Environments::Delete(const base::Context& ctx, const EnvironmentID& id) {
  std::lock_guard writes(writes_);
  auto path = Locate(ctx, id);
  if (!path) return std::unexpected(path.error());
  // The index forgets the identifier only after the unlink has succeeded; a failed delete leaves
  // it findable.
  if (::unlink(path->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path->string(), errno),
                                       "platform.vault.error.delete-environment"));
  }
  std::lock_guard lock(mu_);
  index_.Forget(id.String());
  return {};
}

// A value shared by two environments appears twice. Listing also creates the folder when it is
// missing.
std::vector<std::string> EnvironmentSecrets(const base::Context& ctx, Environments& environments) {
  std::vector<std::string> out;
  auto listed = environments.List(ctx);
  if (!listed) return out;
  for (const apiclient::Environment& environment : *listed) {
    for (std::string& value : apiclient::SecretValues(environment.variables)) {
      out.push_back(std::move(value));
    }
  }
  return out;
}

}  // namespace dravo::vault
