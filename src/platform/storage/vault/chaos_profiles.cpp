#include "platform/storage/vault/chaos_profiles.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <optional>

#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/chaos/errors.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "platform/storage/vault/listing.h"

namespace dravo::vault {

namespace {

constexpr std::string_view kExtension = ".json";

const Error kChaosNoId = Error::Sentinel("platform.vault.problem.chaos-no-id");

// One rule exactly as the file holds it.
struct RawRule {
  std::string text;
};

void JsonEncode(base::json::Writer& w, const RawRule& rule) { w.Raw(rule.text); }
void JsonDecode(const base::json::Node& n, RawRule& rule, base::json::Decoder&) {
  rule.text = n.Serialize();
}

struct StoredProfile {
  std::string id;
  std::string name;
  std::vector<RawRule> rules;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &StoredProfile::id), Member("name", &StoredProfile::name),
                      Member("rules", &StoredProfile::rules)};
  }
};

// What a rule's first reading takes from its object; the blocks are read one by one.
struct ReadRule {
  std::string id;
  bool enabled = true;
  mocks::Match match;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &ReadRule::id), Member("enabled", &ReadRule::enabled),
                      Member("match", &ReadRule::match)};
  }
};

// The delay of older files, kept at the rule's top level.
struct LegacyDelay {
  std::int64_t probability = 100;
  chaos::Delay response;
  std::optional<chaos::Delay> request;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("probability", &LegacyDelay::probability),
                      Member("response", &LegacyDelay::response),
                      Member("request", &LegacyDelay::request)};
  }
};

struct PresetOnly {
  std::string preset;
  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("preset", &PresetOnly::preset)};
  }
};

// A decoding failure of one rule, with the reason computed on the rule's own text.
struct Undecoded {
  std::string reason;
};

std::optional<base::json::Node> Present(const base::json::Node& object, std::string_view key) {
  auto node = object.Find(key);
  if (!node || node->IsNull()) return std::nullopt;
  return node;
}

template <class T>
bool DecodeOver(const base::json::Node& node, T& value, std::optional<base::json::Error>& failed) {
  base::json::Decoder decoder;
  base::json::Decode(node, value, decoder);
  if (decoder.error()) failed = *decoder.error();
  return !decoder.error();
}

std::expected<chaos::Rule, Undecoded> DecodeRule(std::string_view text) {
  auto document = base::json::Document::Parse(text);
  if (!document) return std::unexpected(Undecoded{JsonReason(text, document.error())});
  const base::json::Node root = document->Root();
  std::optional<base::json::Error> failed;
  auto fail = [&] { return std::unexpected(Undecoded{JsonReason(text, *failed)}); };

  ReadRule read;
  if (!DecodeOver(root, read, failed)) return fail();
  chaos::Rule rule;
  rule.id = read.id;
  rule.enabled = read.enabled;
  rule.match = read.match;

  auto errors = Present(root, "errors");
  auto network = Present(root, "network");
  if (auto delay = Present(root, "delay")) {
    rule.delay.enabled = true;
    rule.delay.probability = 100;
    if (!DecodeOver(*delay, rule.delay, failed)) return fail();
  } else {
    LegacyDelay legacy;
    if (!DecodeOver(root, legacy, failed)) return fail();
    rule.delay.enabled = !errors && !network;
    rule.delay.probability = legacy.probability;
    rule.delay.response = legacy.response;
    rule.delay.request = legacy.request;
  }
  rule.errors = chaos::DefaultErrors();
  if (errors && !DecodeOver(*errors, rule.errors, failed)) return fail();
  rule.network = chaos::DefaultNetwork();
  if (network && !DecodeOver(*network, rule.network, failed)) return fail();
  if (auto speed = Present(root, "speed")) {
    PresetOnly named;
    if (!DecodeOver(*speed, named, failed)) return fail();
    rule.speed.probability = 100;
    rule.speed = rule.speed.WithPreset(named.preset);
    if (!DecodeOver(*speed, rule.speed, failed)) return fail();
  } else {
    rule.speed = chaos::DefaultSpeed();
  }
  return rule;
}

// Whether the rule's text names a non-blank id.
bool RawHasID(std::string_view text) {
  auto document = base::json::Document::Parse(text);
  if (!document || document->Root().kind() != base::json::Node::Kind::kObject) return false;
  auto id = document->Root().Find("id");
  return id && id->kind() == base::json::Node::Kind::kString &&
         !base::TrimSpace(id->AsString()).empty();
}

std::string ProfileReason(const Error& error) {
  if (error.Is(kChaosNoId)) return l10n::T("platform.vault.problem.chaos-no-id");
  if (error.Is(chaos::kProfileNameLong)) return error.Message();
  return FileReason(error);
}

}  // namespace

struct ChaosProfiles::File {
  fs::path path;
  StoredProfile stored;
  std::vector<chaos::Rule> rules;  // the usable ones, in file order
  std::vector<std::size_t> slots;  // the index of each usable rule's text in stored.rules
  std::vector<Problem> problems;   // of its rules

  chaos::Profile View() const { return {.id = stored.id, .name = stored.name, .rules = rules}; }

  void DecodeRules() {
    rules.clear();
    slots.clear();
    problems.clear();
    for (std::size_t i = 0; i < stored.rules.size(); ++i) {
      std::string reason;
      auto decoded = DecodeRule(stored.rules[i].text);
      if (!decoded) {
        reason = decoded.error().reason;
      } else {
        chaos::Rule rule = decoded->Normalize();
        if (rule.id.empty()) rule.id = CopyID(stored.id, fmt::format("rule#{}", i));
        auto valid = rule.Validate();
        if (valid && std::any_of(rules.begin(), rules.end(),
                                 [&](const chaos::Rule& r) { return r.id == rule.id; })) {
          valid = std::unexpected(chaos::kRuleTwice);
        }
        if (valid) {
          rules.push_back(std::move(rule));
          slots.push_back(i);
          continue;
        }
        reason = valid.error().Message();
      }
      problems.push_back(ProblemAt(
          path, l10n::T("platform.vault.problem.chaos-rule-skipped",
                        {{"number", static_cast<std::int64_t>(i + 1)}, {"reason", reason}})));
    }
  }

  Result<void> Put(const chaos::Rule& rule) {
    auto text = base::json::Marshal(rule);
    if (!text) return std::unexpected(detail::SerializeError(path, text.error()));
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].id != rule.id) continue;
      rules[i] = rule;
      stored.rules[slots[i]].text = std::move(*text);
      return {};
    }
    stored.rules.push_back({std::move(*text)});
    rules.push_back(rule);
    slots.push_back(stored.rules.size() - 1);
    return {};
  }

  std::optional<std::size_t> Find(const chaos::RuleID& id) const {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      if (rules[i].id == id) return i;
    }
    return std::nullopt;
  }

  Result<void> Remove(const chaos::RuleID& id) {
    auto at = Find(id);
    if (!at) return std::unexpected(chaos::kRuleNotFound);
    stored.rules.erase(stored.rules.begin() + static_cast<std::ptrdiff_t>(slots[*at]));
    rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(*at));
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(*at));
    for (std::size_t i = *at; i < slots.size(); ++i) --slots[i];
    return {};
  }

  Result<void> Move(const chaos::RuleID& id, std::int64_t target) {
    auto at = Find(id);
    if (!at) return std::unexpected(chaos::kRuleNotFound);
    const auto last = static_cast<std::int64_t>(rules.size()) - 1;
    const auto to = static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, last));
    if (to == *at) return {};
    std::vector<RawRule> texts;
    for (std::size_t slot : slots) texts.push_back(stored.rules[slot]);
    auto shift = [&](auto& list) {
      auto item = std::move(list[*at]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
    };
    shift(rules);
    shift(texts);
    for (std::size_t i = 0; i < slots.size(); ++i) stored.rules[slots[i]] = std::move(texts[i]);
    return {};
  }
};

namespace {

Result<ChaosProfiles::File> ReadProfileFile(const fs::path& path) {
  ChaosProfiles::File file;
  file.path = path;
  if (auto read = ReadJSON(path, file.stored); !read) return std::unexpected(read.error());
  if (file.stored.id.empty()) return std::unexpected(kChaosNoId);
  file.stored.name = std::string(base::TrimSpace(file.stored.name));
  if (file.stored.name.empty()) {
    std::string base = path.filename().string();
    if (base.ends_with(kExtension)) base.resize(base.size() - kExtension.size());
    file.stored.name = base;
  }
  chaos::Profile named{.id = file.stored.id, .name = file.stored.name, .rules = {}};
  if (auto valid = named.Validate(); !valid) return std::unexpected(valid.error());
  file.DecodeRules();
  return file;
}

// One problem per group of files whose names differ at most in letter case.
void DuplicateNames(const std::vector<ChaosProfiles::File>& files, std::vector<Problem>& out) {
  std::map<std::string, std::vector<fs::path>> groups;
  for (const auto& file : files) {
    groups[base::utf8::ToLower(file.stored.name)].push_back(file.path);
  }
  for (auto& [name, paths] : groups) {
    if (paths.size() < 2) continue;
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    out.push_back(ProblemAt(paths.front(), l10n::T("platform.vault.problem.chaos-name-repeats",
                                                   {{"files", QuotedNames(paths)}})));
  }
}

}  // namespace

ChaosProfiles::ChaosProfiles(fs::path root) : root_(std::move(root)) {}

Result<std::vector<ChaosProfiles::File>> ChaosProfiles::Scan(std::vector<Problem>* problems) {
  auto entries = ListFolder(root_);
  if (!entries) {
    if (l10n::IsNotExist(entries.error())) {
      index_.Reset();
      return std::vector<File>{};
    }
    return std::unexpected(Error::Wrap(entries.error(), "platform.vault.error.read-chaos-folder"));
  }
  Resolver resolver(root_, index_, *this, RewriteID);
  std::vector<File> files;
  for (const Entry& entry : *entries) {
    if (entry.type == EntryType::kFolder || !entry.name.ends_with(kExtension)) continue;
    const fs::path path = root_ / entry.name;
    auto file = ReadProfileFile(path);
    if (!file) {
      if (problems) {
        problems->push_back(ProblemAt(path, l10n::T("platform.vault.problem.chaos-profile-skipped",
                                                    {{"reason", ProfileReason(file.error())}})));
      }
      continue;
    }
    resolver.Add(file->stored.id, path);
    files.push_back(std::move(*file));
  }
  auto ids = resolver.Resolve();
  for (File& file : files) file.stored.id = ids[file.path];
  return files;
}

Result<fs::path> ChaosProfiles::Locate(const chaos::ProfileID& id) {
  if (id.empty()) return std::unexpected(chaos::kProfileNotFound);
  if (auto known = index_.Lookup(id)) return *known;
  if (auto scanned = Scan(nullptr); !scanned) return std::unexpected(scanned.error());
  if (auto known = index_.Lookup(id)) return *known;
  return std::unexpected(chaos::kProfileNotFound);
}

Result<ChaosProfiles::File> ChaosProfiles::Open(const chaos::ProfileID& id) {
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  auto file = ReadProfileFile(*path);
  if (!file) return std::unexpected(file.error());
  // A copy whose new id was never written still holds the id it was copied from.
  file->stored.id = id;
  return file;
}

Result<void> ChaosProfiles::EnsureNameFree(std::string_view name, const chaos::ProfileID& except) {
  auto files = Scan(nullptr);
  if (!files) return std::unexpected(files.error());
  std::vector<chaos::Profile> profiles;
  for (const File& file : *files) {
    profiles.push_back({.id = file.stored.id, .name = file.stored.name, .rules = {}});
  }
  if (chaos::NameTaken(profiles, name, except)) return std::unexpected(chaos::kProfileNameTaken);
  return {};
}

Result<void> ChaosProfiles::Write(File& file, const fs::path& path) {
  for (std::size_t i = 0; i < file.rules.size(); ++i) {
    RawRule& raw = file.stored.rules[file.slots[i]];
    if (RawHasID(raw.text)) continue;
    auto text = base::json::Marshal(file.rules[i]);
    if (!text) return std::unexpected(detail::SerializeError(path, text.error()));
    raw.text = std::move(*text);
  }
  if (auto written = WriteJSON(path, file.stored); !written) return written;
  file.path = path;
  return {};
}

Result<ChaosProfiles::Listing> ChaosProfiles::ListWithProblems(const base::Context&) {
  std::lock_guard lock(mu_);
  std::vector<Problem> problems;
  auto files = Scan(&problems);
  if (!files) return std::unexpected(files.error());
  Listing listing;
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < files->size(); ++i) {
    const File& file = (*files)[i];
    keys.emplace_back(base::utf8::ToLower(file.stored.name), i);
    problems.insert(problems.end(), file.problems.begin(), file.problems.end());
  }
  DuplicateNames(*files, problems);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& key : keys) listing.profiles.push_back((*files)[key.second].View());
  SortProblems(problems);
  listing.problems = std::move(problems);
  return listing;
}

Result<std::vector<chaos::Profile>> ChaosProfiles::List(const base::Context& ctx) {
  auto listing = ListWithProblems(ctx);
  if (!listing) return std::unexpected(listing.error());
  return std::move(listing->profiles);
}

Result<chaos::Profile> ChaosProfiles::Get(const base::Context&, const chaos::ProfileID& id) {
  std::lock_guard lock(mu_);
  auto file = Open(id);
  if (!file) return std::unexpected(file.error());
  return file->View();
}

Result<chaos::Profile> ChaosProfiles::Create(const base::Context&, std::string_view name) {
  chaos::Profile profile = chaos::Profile{
      .id = traffic::NewID().String(),
      .name = std::string(name),
      .rules = {}}.Normalize();
  if (auto valid = profile.Validate(); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mu_);
  if (auto free = EnsureNameFree(profile.name, {}); !free) return std::unexpected(free.error());
  auto path = UniquePath(root_, Slugify(profile.name), kExtension);
  if (!path) return std::unexpected(path.error());
  File file;
  file.stored = {.id = profile.id, .name = profile.name, .rules = {}};
  if (auto written = Write(file, *path); !written) return std::unexpected(written.error());
  index_.Remember(profile.id, *path);
  return profile;
}

Result<chaos::Profile> ChaosProfiles::Rename(const base::Context&, const chaos::ProfileID& id,
                                             std::string_view name) {
  chaos::Profile named =
      chaos::Profile{.id = id, .name = std::string(name), .rules = {}}.Normalize();
  if (auto valid = named.Validate(); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mu_);
  auto file = Open(id);
  if (!file) return std::unexpected(file.error());
  if (auto free = EnsureNameFree(named.name, id); !free) return std::unexpected(free.error());
  const fs::path previous = file->path;
  auto chosen = UniquePath(root_, Slugify(named.name), kExtension, FreeOrCurrent(previous));
  if (!chosen) return std::unexpected(chosen.error());
  auto current = RenameSameFile(previous, *chosen);
  if (!current) return std::unexpected(current.error());
  file->stored.name = named.name;
  if (auto written = Write(*file, *chosen); !written) return std::unexpected(written.error());
  if (*current != *chosen) {
    if (auto removed = RemoveIfPresent(*current); !removed) {
      // Two files with one id would list as a profile and its copy: keep the previous one alone.
      (void)RemoveIfPresent(*chosen);
      return std::unexpected(
          Error::Wrap(removed.error(), "platform.vault.error.delete-previous-file"));
    }
  }
  index_.Remember(id, *chosen);
  return file->View();
}

Result<chaos::Profile> ChaosProfiles::Copy(const base::Context&, const chaos::ProfileID& id,
                                           std::string_view name) {
  chaos::Profile named = chaos::Profile{
      .id = traffic::NewID().String(),
      .name = std::string(name),
      .rules = {}}.Normalize();
  if (auto valid = named.Validate(); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mu_);
  auto file = Open(id);
  if (!file) return std::unexpected(file.error());
  if (auto free = EnsureNameFree(named.name, {}); !free) return std::unexpected(free.error());
  auto path = UniquePath(root_, Slugify(named.name), kExtension);
  if (!path) return std::unexpected(path.error());
  file->stored.id = named.id;
  file->stored.name = named.name;
  if (auto written = Write(*file, *path); !written) return std::unexpected(written.error());
  index_.Remember(named.id, *path);
  return file->View();
}

Result<void> ChaosProfiles::Delete(const base::Context&, const chaos::ProfileID& id) {
  std::lock_guard lock(mu_);
  auto path = Locate(id);
  if (!path) return std::unexpected(path.error());
  if (auto removed = RemoveIfPresent(*path); !removed) {
    return std::unexpected(
        Error::Wrap(removed.error(), "platform.vault.error.delete-chaos-profile"));
  }
  index_.Forget(id);
  return {};
}

Result<chaos::Rule> ChaosProfiles::SaveRule(const base::Context&, const chaos::ProfileID& id,
                                            const chaos::Rule& given) {
  chaos::Rule rule = given.Normalize();
  if (rule.id.empty()) rule.id = traffic::NewID().String();
  if (auto valid = rule.Validate(); !valid) return std::unexpected(valid.error());
  std::lock_guard lock(mu_);
  auto file = Open(id);
  if (!file) return std::unexpected(file.error());
  if (auto put = file->Put(rule); !put) return std::unexpected(put.error());
  if (auto written = Write(*file, file->path); !written) return std::unexpected(written.error());
  return rule;
}

Result<void> ChaosProfiles::DeleteRule(const base::Context&, const chaos::ProfileID& id,
                                       const chaos::RuleID& rule_id) {
  std::lock_guard lock(mu_);
  auto file = Open(id);
  if (!file) return std::unexpected(file.error());
  if (auto removed = file->Remove(rule_id); !removed) return removed;
  return Write(*file, file->path);
}

Result<chaos::Profile> ChaosProfiles::MoveRule(const base::Context&, const chaos::ProfileID& id,
                                               const chaos::RuleID& rule_id, std::int64_t target) {
  std::lock_guard lock(mu_);
  auto file = Open(id);
  if (!file) return std::unexpected(file.error());
  if (auto moved = file->Move(rule_id, target); !moved) return std::unexpected(moved.error());
  if (auto written = Write(*file, file->path); !written) return std::unexpected(written.error());
  return file->View();
}

}  // namespace dravo::vault
