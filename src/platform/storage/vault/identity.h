#pragma once

// Which file keeps a contested identifier when users copy workspace files, which files get a new
// one, and the per-store map from identifier to file. New identifiers of copies are derived from
// the contested identifier and the copy's relative path, so they come out the same in every scan
// and on every machine; in a trusted workspace they are written back into the copies' files.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/error.h"

namespace dravo::vault {

// Writes a new identifier into a file (the path of a copy and its new identifier).
using FixFunc = std::function<l10n::Result<void>(const std::filesystem::path&, const std::string&)>;

// The identifier derived for a copy: a version 5 UUID over the identifier, a zero byte and the
// text, in canonical lowercase form.
std::string CopyID(std::string_view id, std::string_view text);
// The number of "/" in the path relative to the root: 0 for a file directly in the root.
int Depth(const std::filesystem::path& root, const std::filesystem::path& path);

// What a store knows of its files between scans. Used under the store's mutex; never stored.
class Ledger {
 public:
  // The file that holds the identifier, provided it still says so (or is a copy of it not yet
  // repaired). Stores rescan their folder when this fails.
  std::optional<std::filesystem::path> Lookup(const std::string& id) const;
  // After a save: the identifier now lives at the path.
  void Remember(const std::string& id, const std::filesystem::path& path);
  // After a deletion.
  void Forget(const std::string& id);
  // The identifier last recorded for the file, not confirmed.
  std::optional<std::string> IdAt(const std::filesystem::path& path) const;
  // The identifier recorded for the file, provided the identifier read from it agrees: the same,
  // or the one the recorded identifier was derived from.
  std::optional<std::string> Settled(const std::filesystem::path& path,
                                     const std::string& read) const;
  // After moving many files at once; the next lookup fails and causes a rescan.
  void Reset();
  // Whether the identifier has a file on record, confirmed or not.
  bool Knows(const std::string& id) const { return owners_.contains(id); }
  // A full scan recorded every file, and every write since was remembered: an identifier not
  // known is on no file, so a lookup of it needs no rescan. Files changed from outside undo it.
  void MarkComplete() { complete_ = true; }
  void MarkIncomplete() { complete_ = false; }
  bool Complete() const { return complete_; }

 private:
  friend class Resolver;
  std::map<std::string, std::filesystem::path> owners_;
  std::map<std::filesystem::path, std::string> paths_;
  std::map<std::string, std::string> copies_;  // derived identifier -> the one it came from
  bool complete_ = false;
};

// Whether and how copies' files are repaired; set once by the application, offered by every store.
class CopyRepair {
 public:
  using Trusted = std::function<bool()>;
  using Report = std::function<void(const std::filesystem::path&, const l10n::Error&)>;

  void RepairCopiesWhen(Trusted trusted, Report report);
  bool IsTrusted() const { return trusted_ && trusted_(); }
  void Tell(const std::filesystem::path& path, const l10n::Error& error) const {
    if (report_) report_(path, error);
  }

 private:
  Trusted trusted_;
  Report report_;
};

// Settles the identifiers of one scan.
class Resolver {
 public:
  Resolver(std::filesystem::path root, Ledger& ledger, const CopyRepair& repair, FixFunc fix);

  // One claim per readable file with a non-empty identifier, in scan order.
  void Add(std::string id, std::filesystem::path path);
  // The identifier each claimed file has from now on; rebuilds the ledger.
  std::map<std::filesystem::path, std::string> Resolve();
  // After Resolve: each file that got a new identifier and the file that kept the old one.
  const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& Repairs() const {
    return repairs_;
  }

  // The claimants of one identifier, the one that keeps it first.
  std::vector<std::filesystem::path> Ranked(const std::string& id,
                                            std::vector<std::filesystem::path> paths) const;
  // A fresh identifier for a copy, neither given out in this resolution nor written in any file.
  std::string Derive(const std::string& id, const std::filesystem::path& path,
                     const std::set<std::string>& assigned,
                     const std::set<std::string>& taken) const;

 private:
  struct Claim {
    std::string id;
    std::filesystem::path path;
  };
  // The identifier the ledger gave the path last time, if any.
  const std::string* Previous(const std::filesystem::path& path) const;
  // Whether the ledger knows `derived` as a copy of `id`.
  bool DerivedFrom(const std::string& derived, const std::string& id) const;

  std::filesystem::path root_;
  Ledger& ledger_;
  const CopyRepair& repair_;
  FixFunc fix_;
  std::vector<Claim> claims_;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> repairs_;
};

}  // namespace dravo::vault
