#include "platform/storage/vault/mocks.h"

#include <algorithm>

#include "base/utf8.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/listing.h"

namespace dravo::vault {

namespace {

const Error kMockNoId = Error::Sentinel("platform.vault.error.mock-no-id");

std::string KindMock() { return l10n::T("platform.vault.kind-name.mock"); }

}  // namespace

Mocks::Mocks(fs::path root) : root_(std::move(root)) {}

Result<std::vector<Mocks::Found>> Mocks::Scan(std::vector<Problem>* problems) {
  auto entries = ListFolder(root_, true);
  if (!entries) {
    if (l10n::IsNotExist(entries.error())) {
      index_.Reset();
      return std::vector<Found>{};
    }
    return std::unexpected(Error::Wrap(entries.error(), "platform.vault.error.read-mocks-folder"));
  }
  Resolver resolver(root_, index_, *this, FixRule(std::string(kMockSuffix)));
  std::vector<Found> found;
  for (const Entry& entry : *entries) {
    if (IsFolderLink(root_, entry)) {
      if (problems) problems->push_back(SkippedFolderLink(root_ / entry.name));
      continue;
    }
    if (entry.type == EntryType::kFolder || !entry.name.ends_with(kMockSuffix)) continue;
    const fs::path path = root_ / entry.name;
    std::string refused;
    auto rule = ReadRuleFile(path, kMockSuffix, Inline(), &refused);
    if (rule && rule->id.empty()) rule = std::unexpected(kNoIdField);
    if (!rule) {
      if (problems) problems->push_back(RejectedRule(KindMock(), path, rule.error()));
      continue;
    }
    // Served without a body, as the name can't be read; the user is told why.
    if (problems && !refused.empty())
      problems->push_back(ProblemAt(path, RefusedBodyNotice(refused)));
    resolver.Add(rule->id, path);
    found.push_back({std::move(*rule), path});
  }
  auto ids = resolver.Resolve();
  for (Found& f : found) f.rule.id = ids[f.path];
  if (problems) {
    for (const auto& [copy, owner] : resolver.Repairs()) {
      problems->push_back(RepairedCopy(root_, copy, owner));
    }
  }
  return found;
}

Result<fs::path> Mocks::Locate(const mocks::ID& id) {
  if (auto known = index_.Lookup(id)) return *known;
  if (auto scanned = Scan(nullptr); !scanned) return std::unexpected(scanned.error());
  if (auto known = index_.Lookup(id)) return *known;
  return std::unexpected(mocks::kMockNotFound);
}

Result<Mocks::Listing> Mocks::ListWithProblems(const base::Context&) {
  if (auto r = safefs::MakeFolders(root_, kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-mocks-folder"));
  }
  std::lock_guard lock(mu_);
  std::vector<Problem> problems;
  auto found = Scan(&problems);
  if (!found) return std::unexpected(found.error());
  Listing listing;
  for (Found& f : *found) {
    Lifted(f.path, LiftRule(f.rule));
    mocks::Rule rule = f.rule.Normalize();
    if (auto valid = rule.Validate(); !valid) {
      problems.push_back(RejectedRule(KindMock(), f.path, valid.error()));
      continue;
    }
    listing.rules.push_back(std::move(rule));
  }
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < listing.rules.size(); ++i) {
    keys.emplace_back(base::utf8::ToLower(listing.rules[i].name), i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<mocks::Rule> sorted;
  sorted.reserve(keys.size());
  for (const auto& key : keys) sorted.push_back(std::move(listing.rules[key.second]));
  listing.rules = std::move(sorted);
  SortProblems(problems);
  for (Problem& p : problems) listing.problems.push_back(MockProblem(std::move(p)));
  return listing;
}

Result<std::vector<mocks::Rule>> Mocks::List(const base::Context& ctx) {
  auto listing = ListWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->rules);
}

Result<mocks::Rule> Mocks::Get(const base::Context&, const mocks::ID& id) {
  std::lock_guard lock(mu_);
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  auto rule = ReadRuleFile(*path, kMockSuffix, Inline());
  if (!rule) return std::unexpected(rule.error());
  rule->id = id;  // a copy whose new identifier was never written still holds the old one
  Lifted(*path, LiftRule(*rule));
  return rule->Normalize();
}

Result<mocks::Rule> Mocks::Save(const base::Context&, const mocks::Rule& given,
                                const BodyChange& change) {
  mocks::Rule rule = given.Normalize();
  if (auto valid = rule.Validate(); !valid) return std::unexpected(valid.error());
  if (rule.id.empty()) return std::unexpected(kMockNoId);
  std::lock_guard lock(mu_);
  fs::path current;
  if (auto located = Locate(rule.id)) {
    current = *located;
  } else if (!located.error().Is(mocks::kMockNotFound)) {
    return std::unexpected(located.error());
  }
  auto path = UniquePath(root_, Slugify(rule.name), kMockSuffix, FreeOrCurrent(current));
  if (!path) return std::unexpected(path.error());
  auto saved = WriteRuleFile(current, *path, kMockSuffix, rule, change);
  if (!saved) return std::unexpected(saved.error());
  index_.Remember(rule.id, *path);
  return saved;
}

Result<void> Mocks::Delete(const base::Context&, const mocks::ID& id) {
  std::lock_guard lock(mu_);
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  if (auto r = DeleteRuleFile(*path, kMockSuffix); !r) return r;
  index_.Forget(id);
  return {};
}

}  // namespace dravo::vault
