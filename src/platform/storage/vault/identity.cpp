#include "platform/storage/vault/identity.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/json.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

namespace {

using Uuid = std::array<std::uint8_t, 16>;

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr Uuid ParseUuid(std::string_view text) {
  Uuid out{};
  std::size_t i = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '-') continue;
    int high = HexValue(text[pos]);
    int low = HexValue(text[++pos]);
    out[i++] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return out;
}

// Namespace of the identifiers derived for copies; fixed so that every machine derives the same.
constexpr Uuid kCopyNamespace = ParseUuid("aa69d13d-3c26-4bb7-adc9-0687ef5046a4");

std::string FormatUuid(const Uuid& u) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[u[i] >> 4];
    out += kHex[u[i] & 0xF];
  }
  return out;
}

struct IdOnly {
  std::string id;
  static constexpr auto JsonFields() { return std::tuple{base::json::Member("id", &IdOnly::id)}; }
};

}  // namespace

std::string CopyID(std::string_view id, std::string_view text) {
  std::string name;
  name.reserve(kCopyNamespace.size() + id.size() + 1 + text.size());
  name.append(reinterpret_cast<const char*>(kCopyNamespace.data()), kCopyNamespace.size());
  name.append(id);
  name.push_back('\0');
  name.append(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(name.data(), name.size(), digest, &size, EVP_sha1(), nullptr);
  Uuid u;
  std::copy_n(digest, u.size(), u.begin());
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x50);  // version 5
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FormatUuid(u);
}

int Depth(const std::filesystem::path& root, const std::filesystem::path& path) {
  std::string rel = RelativeTo(root, path);
  return static_cast<int>(std::count(rel.begin(), rel.end(), '/'));
}

// ---- Ledger ----

std::optional<fs::path> Ledger::Lookup(const std::string& id) const {
  auto owner = owners_.find(id);
  if (owner == owners_.end()) return std::nullopt;
  IdOnly file;
  if (!ReadJSON(owner->second, file)) return std::nullopt;
  if (file.id == id) return owner->second;
  // A copy whose file still carries the identifier it was copied with.
  auto copy = copies_.find(id);
  if (!file.id.empty() && copy != copies_.end() && copy->second == file.id) return owner->second;
  return std::nullopt;
}

void Ledger::Remember(const std::string& id, const fs::path& path) {
  if (auto old = owners_.find(id); old != owners_.end() && old->second != path) {
    if (auto entry = paths_.find(old->second); entry != paths_.end() && entry->second == id) {
      paths_.erase(entry);
    }
  }
  if (auto held = paths_.find(path); held != paths_.end() && held->second != id) {
    if (auto entry = owners_.find(held->second); entry != owners_.end() && entry->second == path) {
      owners_.erase(entry);
    }
  }
  owners_[id] = path;
  paths_[path] = id;
}

void Ledger::Forget(const std::string& id) {
  if (auto owner = owners_.find(id); owner != owners_.end()) {
    paths_.erase(owner->second);
    owners_.erase(owner);
  }
  copies_.erase(id);
}

std::optional<std::string> Ledger::IdAt(const fs::path& path) const {
  auto entry = paths_.find(path);
  if (entry == paths_.end()) return std::nullopt;
  return entry->second;
}

std::optional<std::string> Ledger::Settled(const fs::path& path, const std::string& read) const {
  auto entry = paths_.find(path);
  if (entry == paths_.end()) return std::nullopt;
  if (entry->second == read) return entry->second;
  auto copy = copies_.find(entry->second);
  if (copy != copies_.end() && copy->second == read) return entry->second;
  return std::nullopt;
}

void Ledger::Reset() {
  owners_.clear();
  paths_.clear();
  copies_.clear();
  complete_ = false;
}

// ---- CopyRepair ----

void CopyRepair::RepairCopiesWhen(Trusted trusted, Report report) {
  trusted_ = std::move(trusted);
  report_ = std::move(report);
}

// ---- Resolver ----

Resolver::Resolver(fs::path root, Ledger& ledger, const CopyRepair& repair, FixFunc fix)
    : root_(std::move(root)), ledger_(ledger), repair_(repair), fix_(std::move(fix)) {}

void Resolver::Add(std::string id, fs::path path) {
  claims_.push_back({std::move(id), std::move(path)});
}

const std::string* Resolver::Previous(const fs::path& path) const {
  auto it = ledger_.paths_.find(path);
  return it == ledger_.paths_.end() ? nullptr : &it->second;
}

bool Resolver::DerivedFrom(const std::string& derived, const std::string& id) const {
  auto it = ledger_.copies_.find(derived);
  return it != ledger_.copies_.end() && it->second == id;
}

std::vector<fs::path> Resolver::Ranked(const std::string& id, std::vector<fs::path> paths) const {
  if (paths.size() < 2) return paths;
  struct Key {
    bool held;
    bool copy;
    int depth;
    std::size_t length;
  };
  auto key_of = [&](const fs::path& p) {
    const std::string* previous = Previous(p);
    return Key{previous && *previous == id, previous && DerivedFrom(*previous, id), Depth(root_, p),
               RelativeTo(root_, p).size()};
  };
  std::vector<std::pair<Key, fs::path>> keyed;
  keyed.reserve(paths.size());
  for (auto& p : paths) keyed.emplace_back(key_of(p), std::move(p));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.held != b.first.held) return a.first.held;
    if (a.first.copy != b.first.copy) return !a.first.copy;
    // File times take no part: they are checkout times, and a fresh clone must pick the same
    // owner on every machine.
    if (a.first.depth != b.first.depth) return a.first.depth < b.first.depth;
    if (a.first.length != b.first.length) return a.first.length < b.first.length;
    return a.second.native() < b.second.native();
  });
  std::vector<fs::path> out;
  out.reserve(keyed.size());
  for (auto& [key, p] : keyed) out.push_back(std::move(p));
  return out;
}

std::string Resolver::Derive(const std::string& id, const fs::path& path,
                             const std::set<std::string>& assigned,
                             const std::set<std::string>& taken) const {
  std::string rel = RelativeTo(root_, path);
  auto free = [&](const std::string& candidate) {
    return !assigned.contains(candidate) && !taken.contains(candidate);
  };
  std::string candidate = CopyID(id, rel);
  if (free(candidate)) return candidate;
  // The search goes on as long as it must: handing out a taken candidate would give two files one
  // identifier. Only identifiers of this scan can block a candidate, so it ends within
  // assigned + taken + 1 tries.
  for (std::size_t n = 1;; ++n) {
    candidate = CopyID(id, fmt::format("{}#{}", rel, n));
    if (free(candidate)) return candidate;
  }
}

std::map<fs::path, std::string> Resolver::Resolve() {
  // 1. Group by identifier in scan order; every identifier written in a file is taken.
  std::map<std::string, std::vector<fs::path>> groups;
  std::set<std::string> taken;
  for (const auto& claim : claims_) {
    groups[claim.id].push_back(claim.path);
    taken.insert(claim.id);
  }
  // 2. Fewest claimants first, then by identifier (the map's byte order, kept by a stable sort).
  std::vector<const std::pair<const std::string, std::vector<fs::path>>*> order;
  order.reserve(groups.size());
  for (const auto& group : groups) order.push_back(&group);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return a->second.size() < b->second.size();
  });

  // 3.
  repairs_.clear();
  std::map<fs::path, std::string> result;
  std::set<std::string> assigned;
  std::map<std::string, std::string> copies;
  const bool trusted = repair_.IsTrusted();

  // A derived identifier the ledger gave this path before, still usable for it.
  auto kept = [&](const fs::path& path, const std::string& id) -> const std::string* {
    const std::string* previous = Previous(path);
    if (previous && *previous != id && DerivedFrom(*previous, id) &&
        !assigned.contains(*previous) && !taken.contains(*previous)) {
      return previous;
    }
    return nullptr;
  };

  // 4.
  for (const auto* group : order) {
    const std::string& id = group->first;
    std::vector<fs::path> ranked = Ranked(id, group->second);
    const fs::path& owner = ranked.front();
    // A lone unrepaired copy keeps its derived identifier when the original is gone.
    std::string owner_id = id;
    if (ranked.size() == 1) {
      if (const std::string* previous = kept(owner, id)) {
        owner_id = *previous;
        copies[owner_id] = id;
      }
    }
    result[owner] = owner_id;
    assigned.insert(owner_id);

    for (std::size_t i = 1; i < ranked.size(); ++i) {
      const fs::path& path = ranked[i];
      const std::string* previous = kept(path, id);
      std::string fresh = previous ? *previous : Derive(id, path, assigned, taken);
      result[path] = fresh;
      assigned.insert(fresh);
      copies[fresh] = id;
      repairs_.emplace_back(path, owner);
      if (trusted && fix_) {
        if (auto r = fix_(path, fresh); !r) repair_.Tell(path, r.error());
      }
    }
  }

  // 5. The ledger now holds exactly this scan.
  ledger_.owners_.clear();
  ledger_.paths_.clear();
  for (const auto& [path, id] : result) {
    ledger_.owners_[id] = path;
    ledger_.paths_[path] = id;
  }
  ledger_.copies_ = std::move(copies);
  return result;
}

}  // namespace dravo::vault
