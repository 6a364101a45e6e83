/*
 * Carries out an import: it plans again under the write locks, decides what happens to each file,
 * writes the files one by one and saves the import records last. Writer settles targets, content
 * and outcomes in memory, so a bad choice or path stops the import before a file changes. Commit
 * then checks each target against the plan just before writing it and, on failure, puts back what
 * it had written. RecordEditor is separate and keeps a bounded list of who last edited which item.
 */
#include "platform/storage/archive/import_apply.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <system_error>
#include <unordered_map>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/environment.h"
#include "domain/archive/paths.h"
#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/archive/import_records.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/identity.h"
#include "platform/storage/vault/json_spans.h"

namespace dravo::archive {

namespace {

namespace fs = std::filesystem;
using l10n::Error;
using l10n::Result;

// One plan item on its way to disk. Writer fills in the target, content and outcome, Perform adds
// what an undo needs, and Rollback uses it. `item` points into the plan, which must outlive the
// write.
struct Write {
  const ImportItem* item = nullptr;
  fs::path target;
  std::string data;
  std::string outcome;
  std::string id;
  std::string name;
  // The replaced file's bytes, meaningful only when `existed` is true, because an existing file
  // may be empty too.
  std::string previous;
  bool existed = false;
  // An update or a replacement renamed after its name: the file it takes the place of.
  fs::path former;
  std::vector<fs::path> created;  // deepest first

  // Unchanged items leave the disk alone but, unlike skipped ones, still get an import record in
  // Apply.
  bool Writes() const { return outcome != kOutcomeSkipped && outcome != kOutcomeUnchanged; }
};

// Claimed targets are compared in lower case, so two names that differ only in case cannot both be
// claimed; on some file systems they would be one file.
std::string Lower(const fs::path& path) { return base::utf8::ToLower(path.string()); }

std::string Stamp(base::Time now) {
  return base::FormatTime(std::chrono::floor<std::chrono::seconds>(now));
}

Result<std::string> ReplaceText(std::string_view bytes, const std::string& member,
                                const std::string& text) {
  // Encoding the text first escapes quotes and control characters, so a name cannot break the
  // surrounding JSON.
  auto encoded = base::json::Marshal(text);
  if (!encoded) return std::unexpected(Error::Plain(encoded.error().message));
  const std::array<std::string, 1> names{member};
  return vault::ReplaceField(bytes, names, *encoded);
}

// The identifier must be replaced or the copy fails; a null `name` leaves the name as it is.
Result<std::string> RewriteCopy(const std::string& path, std::string_view bytes,
                                const std::string& id, const std::string* name) {
  auto with_id = ReplaceText(bytes, "id", id);
  if (!with_id) {
    return std::unexpected(Error::Wrap(with_id.error(), "platform.vault.error.field",
                                       {{"file", path}, {"field", "id"}}));
  }
  if (name == nullptr) return with_id;
  // A file without a usable name member keeps its name; the identifier is what must change.
  auto with_name = ReplaceText(*with_id, "name", *name);
  return with_name ? std::move(*with_name) : std::move(*with_id);
}

// The secret values the workspace holds survive an archive that left them out.
Result<std::string> KeepSecretValues(std::string_view kind, const fs::path& target,
                                     std::string incoming) {
  if (kind != kEnvironment) return incoming;
  apiclient::Environment existing;
  // With no readable environment at the target there are no values to keep, and the archive's text
  // goes on as it came.
  if (!vault::ReadJSON(target, existing)) return incoming;
  std::unordered_map<std::string, std::string> kept;
  for (const apiclient::Variable& v : existing.variables) {
    if (v.secret && !v.value.empty()) kept[std::string(base::TrimSpace(v.key))] = v.value;
  }
  apiclient::Environment environment;
  if (auto r = vault::DecodeJSON(target, incoming, environment); !r) {
    return std::unexpected(r.error());
  }
  bool taken = false;
  for (apiclient::Variable& v : environment.variables) {
    // A value the archive does carry wins. If the workspace holds token = "abc" and the archive
    // has an empty secret token, the result is "abc"; if the archive has "xyz", that stays.
    if (!v.secret || !v.value.empty()) continue;
    const auto found = kept.find(std::string(base::TrimSpace(v.key)));
    if (found == kept.end()) continue;
    v.value = found->second;
    taken = true;
  }
  // The record is encoded again only when a value was filled in; otherwise the archive's own bytes
  // are kept.
  if (!taken) return incoming;
  return vault::EncodeJSON(target, environment);
}

class Writer {
 public:
  Writer(const Importer& importer, const ImportChoices& choices)
      : importer_(importer), choices_(choices) {}

  // Two passes: every planned target is claimed before any item is decided. A copy or a renamed
  // monitor placed in the second pass therefore cannot take a file name that a later item needs.
  Result<std::vector<Write>> Prepare(const Archive& archive, const ImportPlan& plan) {
    std::unordered_map<std::string_view, const File*> files;
    for (const File& file : archive.files) files.emplace(file.path, &file);
    std::vector<Write> writes;
    writes.reserve(plan.items.size());
    for (const ImportItem& item : plan.items) {
      auto target = Absolute(item);
      if (!target) return std::unexpected(target.error());
      planned_.insert(Lower(*target));
      Write& write = writes.emplace_back();
      write.item = &item;
      write.target = std::move(*target);
    }
    for (Write& write : writes) {
      const auto file = files.find(write.item->path);
      if (file == files.end()) return std::unexpected(vault::kArchiveImportChanged);
      write.data = file->second->data;
      write.id = write.item->id;
      write.name = write.item->name;
      if (auto r = Decide(write, file->second->name); !r) return std::unexpected(r.error());
    }
    return writes;
  }

 private:
  // Below the kind's store folder, never outside it.
  Result<fs::path> Absolute(const ImportItem& item) const {
    // A target of the section, a slash and "a" becomes "a" below the kind's root. The slash test
    // keeps a longer folder name that merely begins with the section from passing, and the size
    // test keeps the index in range.
    const std::string_view section = SectionOf(item.kind);
    std::string_view rest = item.target;
    if (!rest.starts_with(section) || rest.size() <= section.size() ||
        rest[section.size()] != '/') {
      return std::unexpected(vault::kArchiveImportChanged);
    }
    rest.remove_prefix(section.size() + 1);
    return vault::Within(importer_.RootOf(item.kind), rest);
  }

  // A choice made for the file itself comes before the general one for conflicts. Decide needs to
  // know which it was: a file's own skip also stops additions and updates, while the general skip
  // applies to conflicts alone.
  std::string_view ChoiceOf(const ImportItem& item, bool& explicit_choice) const {
    const auto found = choices_.files.find(item.path);
    explicit_choice = found != choices_.files.end();
    return explicit_choice ? std::string_view(found->second) : std::string_view(choices_.conflicts);
  }

  // The order of the branches matters. Unchanged comes before skip, so an unchanged file is
  // recorded even if its own choice is to skip it. The planned copies, additions and updates are
  // settled next, and what is left is treated as a conflict that the choice decides.
  Result<void> Decide(Write& write, const std::string& archived_name) {
    const ImportItem& item = *write.item;
    bool explicit_choice = false;
    const std::string_view choice = ChoiceOf(item, explicit_choice);
    if (item.status == kStatusUnchanged) {
      write.outcome = kOutcomeUnchanged;
    } else if (explicit_choice && choice == kChoiceSkip) {
      write.outcome = kOutcomeSkipped;
    } else if (!item.source.empty()) {
      // The plan has already picked this item's identifier and name. The name is rewritten only
      // where it differs from the archived one.
      const bool renamed = item.name != archived_name;
      auto data = RewriteCopy(item.path, write.data, item.id, renamed ? &item.name : nullptr);
      if (!data) return std::unexpected(data.error());
      write.data = std::move(*data);
      write.outcome = kOutcomeCopied;
    } else if (item.status == kStatusAdd) {
      write.outcome = kOutcomeAdded;
    } else if (item.status == kStatusUpdate) {
      write.outcome = kOutcomeUpdated;
    } else if (choice == kChoiceReplace) {
      write.outcome = kOutcomeReplaced;
    } else if (choice == kChoiceSkip) {
      write.outcome = kOutcomeSkipped;
    } else if (choice == kChoiceCopy) {
      // A folder record is identified by its path rather than by a member of its text, so a copy
      // under a new identifier is not made and the item is skipped.
      if (item.kind == kMonitorFolder) {
        write.outcome = kOutcomeSkipped;
      } else if (auto r = CopyBeside(write); !r) {
        return r;
      }
    } else {
      // An unknown choice for a conflict ends the import here, before Commit has written anything.
      return std::unexpected(Error::New("platform.vault.error.archive-choice"));
    }
    // These two outcomes put content over an existing file, so its secret values are carried over
    // and a monitor's file may have to move.
    if (write.outcome == kOutcomeUpdated || write.outcome == kOutcomeReplaced) {
      auto data = KeepSecretValues(item.kind, write.target, std::move(write.data));
      if (!data) return std::unexpected(data.error());
      write.data = std::move(*data);
      return FollowName(write);
    }
    return {};
  }

  // A monitor's file is named after the monitor, as saving it names it: new content under another
  // name moves to that name's file in the same folder, the old one going.
  Result<void> FollowName(Write& write) {
    if (write.item->kind != kMonitor) return {};
    const std::string base = vault::Slugify(write.name);
    const std::string_view ending = EndingOf(write.item->kind);
    const fs::path current = write.target;
    // A name that yields no slug, or a file already named after it, stays where it is.
    if (base.empty() || current.filename().string() == base + std::string(ending)) return {};
    // The file's own claim stands for its name in another letter case.
    const std::string claim = Lower(current);
    // The current file counts as available to itself. Any other path must be unclaimed by this
    // import and free on disk.
    auto path = vault::UniquePath(current.parent_path(), base, ending, [&](const fs::path& p) {
      if (vault::SameEntry(p, current)) return true;
      const std::string key = Lower(p);
      return (key == claim || !planned_.contains(key)) && vault::FileIsFree(p);
    });
    if (!path) return std::unexpected(path.error());
    // Another spelling of the same entry where names ignore case: written where it is.
    if (*path == current || vault::SameEntry(*path, current)) return {};
    // The old name stays claimed as well, so no later item in this import moves into the file that
    // is about to go.
    planned_.insert(Lower(*path));
    write.former = current;
    write.target = std::move(*path);
    return {};
  }

  // The steps depend on each other: the free path comes first, the new identifier is derived from
  // the old one and that path, and then both identifier and name are written into the text. The
  // write's own fields change only after the last step that can fail.
  Result<void> CopyBeside(Write& write) {
    const ImportItem& item = *write.item;
    const std::string name = l10n::T("domain.mocks.copy-name", {{"name", write.name}});
    auto path = vault::UniquePath(
        write.target.parent_path(), vault::Slugify(name), EndingOf(item.kind),
        [this](const fs::path& p) { return !planned_.contains(Lower(p)) && vault::FileIsFree(p); });
    if (!path) return std::unexpected(path.error());
    planned_.insert(Lower(*path));
    const std::string id =
        vault::CopyID(item.id, vault::RelativeTo(importer_.RootOf(item.kind), *path));
    auto data = RewriteCopy(item.path, write.data, id, &name);
    if (!data) return std::unexpected(data.error());
    write.data = std::move(*data);
    write.target = std::move(*path);
    write.id = id;
    write.name = name;
    write.outcome = kOutcomeCopied;
    return {};
  }

  // Both references must outlive the writer.
  const Importer& importer_;
  const ImportChoices& choices_;
  // Lower-case targets claimed so far: all planned ones, then those picked for copies and renamed
  // monitors.
  ClaimedTargets planned_;
};

// Runs just before each write, because a file may have changed since the plan was made even though
// the locks are held.
Result<void> StillPlanned(const Importer& importer, const Write& write) {
  if (write.outcome == kOutcomeUpdated || write.outcome == kOutcomeReplaced) {
    // When a monitor moves to a new name, the plan's checksum belongs to the old file, so that is
    // the one compared.
    const fs::path& existing = write.former.empty() ? write.target : write.former;
    if (importer.CurrentSum(write.item->kind, existing).first != write.item->current) {
      return std::unexpected(vault::kArchiveImportChanged);
    }
    // The new name was free when it was picked and must still be free now.
    if (!write.former.empty() && !vault::FileIsFree(write.target)) {
      return std::unexpected(vault::kArchiveImportChanged);
    }
    return {};
  }
  if (write.outcome == kOutcomeAdded || write.outcome == kOutcomeCopied) {
    // An added or copied file needs an empty place. Finding something there means the plan is out
    // of date, and an error other than "not found" is passed on, since it does not prove the place
    // empty.
    auto info = safefs::Lstat(write.target);
    if (info) return std::unexpected(vault::kArchiveImportChanged);
    if (!l10n::IsNotExist(info.error())) return std::unexpected(info.error());
    return {};
  }
  // Outcomes that write nothing are passed over by Commit, so reaching this line is refused.
  return std::unexpected(vault::kArchiveImportChanged);
}

// Expects the deepest folder first, since a parent is empty only once its child has gone. Errors
// land in `ec` and are ignored.
void RemoveCreated(const std::vector<fs::path>& created) {
  std::error_code ec;
  // Only empty folders go: anything else put there since stays.
  for (const fs::path& folder : created) fs::remove(folder, ec);
}

// Saves the old bytes and notes the missing folders before writing, because neither can be learned
// afterwards.
Result<void> Perform(Write& write) {
  if (auto r = safefs::CheckFile(write.target); !r) return r;
  const fs::path& existing = write.former.empty() ? write.target : write.former;
  auto previous = safefs::ReadFile(existing, safefs::kWorkspaceFileLimit);
  if (previous) {
    write.previous = std::move(*previous);
    write.existed = true;
  } else if (!l10n::IsNotExist(previous.error())) {
    return std::unexpected(previous.error());
  }
  // Walks up from the target to the first folder that exists. For a/b/c/x.json with only "a"
  // present it notes a/b/c and then a/b. The comparison with the parent ends the walk at the root.
  for (fs::path folder = write.target.parent_path();
       !folder.empty() && folder != folder.parent_path(); folder = folder.parent_path()) {
    auto info = safefs::Lstat(folder);
    if (info || !l10n::IsNotExist(info.error())) break;
    write.created.push_back(folder);
  }
  auto written = vault::WriteFileAtomic(write.target, write.data);
  // Folders made on the way to a write that failed would outlive it.
  if (!written) {
    RemoveCreated(write.created);
    return written;
  }
  // The old file goes only after the new one is written, so the content is on disk at every
  // moment.
  if (!write.former.empty()) {
    // Commit lists a write as done only after Perform succeeds, so Rollback would not know of this
    // one and the new file is taken back here.
    if (auto removed = vault::RemoveIfPresent(write.former); !removed) {
      (void)vault::RemoveIfPresent(write.target);
      return removed;
    }
  }
  return written;
}

void Rollback(const std::vector<Write*>& done) {
  // The newest write is undone first. If the first write created folder "a" and the second a/b,
  // a/b must go before "a" is empty and can be removed.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const Write& write = **it;
    // A moved monitor gets its old file back before the new one is removed. The results are
    // ignored here and below, so one failed step does not stop the rest.
    if (write.existed && !write.former.empty()) {
      (void)safefs::WriteFile(write.former, write.previous, vault::kFileMode);
      (void)vault::RemoveIfPresent(write.target);
      continue;
    }
    if (write.existed) {
      (void)safefs::WriteFile(write.target, write.previous, vault::kFileMode);
      continue;
    }
    (void)vault::RemoveIfPresent(write.target);
    // Folders come after the file, since they can be removed only when empty.
    RemoveCreated(write.created);
  }
}

Result<void> WriteRecords(const fs::path& meta, const std::map<std::string, ImportRecord>& table) {
  // The table's keys order the records by kind, then identifier, in byte order.
  RecordsFile<ImportRecord> file{.format = kRecordsFormat, .files = {}};
  file.files.reserve(table.size());
  for (const auto& [key, record] : table) file.files.push_back(record);
  if (auto r = safefs::CheckDir(meta); !r) return r;
  // The whole table is written, including records of earlier imports that Apply read in.
  if (auto r = vault::WriteJSON(meta / kImportsFile, file); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.archive-imports"));
  }
  return {};
}

// Writes the files in plan order. A cancelled context, an outdated plan or a failed write undoes
// the earlier writes and returns the error that caused it.
Result<void> Commit(const Importer& importer, const base::Context& ctx, std::vector<Write>& writes,
                    const std::map<std::string, ImportRecord>& records) {
  std::vector<Write*> done;
  const auto undo = [&](Error error) -> Result<void> {
    Rollback(done);
    return std::unexpected(std::move(error));
  };
  for (Write& write : writes) {
    if (!write.Writes()) continue;
    if (ctx.Done()) return undo(l10n::ContextError(ctx));
    if (auto r = StillPlanned(importer, write); !r) return undo(r.error());
    if (auto r = Perform(write); !r) {
      return undo(Error::Wrap(r.error(), "platform.vault.error.archive-import-write",
                              {{"file", write.item->target}}));
    }
    // The pointer refers into `writes`, which must not grow or move during the loop.
    done.push_back(&write);
  }
  // The records go last, so they are saved only once every file is in place; if saving them fails,
  // the files are rolled back.
  if (auto r = WriteRecords(importer.Meta(), records); !r) return undo(r.error());
  return {};
}

void CountOutcome(ImportResult& result, std::string_view outcome) {
  if (outcome == kOutcomeAdded) ++result.added;
  if (outcome == kOutcomeUpdated) ++result.updated;
  if (outcome == kOutcomeReplaced) ++result.replaced;
  if (outcome == kOutcomeCopied) ++result.copied;
  if (outcome == kOutcomeSkipped) ++result.skipped;
  if (outcome == kOutcomeUnchanged) ++result.unchanged;
}

// Lists the secrets that still need a value, read from the file now on disk. Values that
// KeepSecretValues carried over are therefore not reported as missing.
std::optional<Secret> EmptySecrets(const Importer& importer, const Write& write) {
  apiclient::Environment environment;
  if (!vault::ReadJSON(write.target, environment)) return std::nullopt;
  Secret secret{.kind = std::string(kEnvironment),
                .id = write.id,
                .name = std::string(base::TrimSpace(environment.name)),
                .path = importer.Relative(kEnvironment, write.target),
                .variables = {}};
  std::set<std::string> seen;
  for (const apiclient::Variable& v : environment.variables) {
    std::string key(base::TrimSpace(v.key));
    // Each trimmed key is listed once, even if several variables share it; a blank key is left
    // out.
    if (!v.secret || !v.value.empty() || key.empty() || !seen.insert(key).second) continue;
    secret.variables.push_back(std::move(key));
  }
  if (secret.variables.empty()) return std::nullopt;
  return secret;
}

// Must run after a successful commit, because EmptySecrets reads the written targets.
ImportResult ResultOf(const Importer& importer, const std::vector<Write>& writes) {
  ImportResult result;
  for (const Write& write : writes) {
    result.files.push_back(Imported{.path = write.item->path,
                                    .target = importer.Relative(write.item->kind, write.target),
                                    .kind = write.item->kind,
                                    .id = write.id,
                                    .name = write.name,
                                    .outcome = write.outcome});
    CountOutcome(result, write.outcome);
    // Unchanged environments are looked at too, so their empty secrets are reported as well.
    if (write.item->kind != kEnvironment || write.outcome == kOutcomeSkipped) continue;
    if (auto secret = EmptySecrets(importer, write)) result.secrets.push_back(std::move(*secret));
  }
  // Names are ordered without regard to case, and the stable sort leaves equal names in plan
  // order.
  std::stable_sort(result.secrets.begin(), result.secrets.end(),
                   [](const Secret& a, const Secret& b) {
                     return base::utf8::ToLower(a.name) < base::utf8::ToLower(b.name);
                   });
  return result;
}

}  // namespace

Result<ImportResult> Apply(const Importer& importer, const base::Context& ctx, base::Time now,
                           const Archive& archive, const ImportChoices& choices) {
  // Taken before planning and held until the function returns, so the plan, the writes and the
  // result all fall under the same locks.
  const WriteLocks locks = importer.HoldWrites();
  auto plan = importer.Plan(ctx, choices.options, archive);
  if (!plan) return std::unexpected(plan.error());
  // The choices were made against one revision of the plan. If planning again yields another, they
  // may no longer fit, and the import stops before touching a file.
  if (plan->revision != choices.revision) return std::unexpected(vault::kArchiveImportChanged);
  Writer writer(importer, choices);
  auto writes = writer.Prepare(archive, *plan);
  if (!writes) return std::unexpected(writes.error());

  std::unordered_map<std::string_view, const File*> files;
  for (const File& file : archive.files) files.emplace(file.path, &file);
  // Starts from the records already saved, so items outside this import keep theirs.
  auto records = ReadImportRecords(importer.Meta());
  const std::string stamp = Stamp(now);
  for (const Write& write : *writes) {
    // A skipped item keeps whatever record an earlier import left.
    if (write.outcome == kOutcomeSkipped) continue;
    const std::string& kind = write.item->kind;
    // A copy is summed after its identifier was rewritten. Other outcomes use the archive's own
    // bytes, even when kept secrets make the written file differ from them.
    const std::string sum =
        write.outcome == kOutcomeCopied ? Sum(write.data) : Sum(files.at(write.item->path)->data);
    records.insert_or_assign(RecordKey(kind, write.id),
                             ImportRecord{.kind = kind,
                                          .id = write.id,
                                          .path = importer.Relative(kind, write.target),
                                          .sha256 = sum,
                                          .imported_at = stamp});
  }
  auto committed = Commit(importer, ctx, *writes, records);
  importer.MonitorsWritten();  // a failed commit put files back, which is a write too
  if (!committed) return std::unexpected(committed.error());
  return ResultOf(importer, *writes);
}

// Notes the editor and the current content's checksum for each identifier. A blank editor or an
// empty list succeeds without reading or writing the table.
Result<void> RecordEditor(const Importer& importer, std::string_view kind,
                          const std::vector<std::string>& ids, std::string_view editor,
                          base::Time now) {
  static constexpr std::size_t kMaxEditors = 10000;
  // The table is read, changed and written back as a whole; the process-wide lock keeps two calls
  // from losing each other's entries.
  static std::mutex editors_mu;
  const std::string name(base::TrimSpace(editor));
  if (name.empty() || ids.empty()) return {};
  std::lock_guard lock(editors_mu);
  auto table = ReadEditorRecords(importer.Meta());
  const std::string stamp = Stamp(now);
  for (const std::string& id : ids) {
    const auto owner = importer.Owner(kind, id);
    // An identifier without an owner or a readable file is passed over, and the others are still
    // recorded.
    if (!owner) continue;
    auto view = importer.View(kind, *owner);
    if (!view) continue;
    table.insert_or_assign(RecordKey(kind, id), EditorRecord{.kind = std::string(kind),
                                                             .id = id,
                                                             .sha256 = Sum(view->bytes),
                                                             .editor = name,
                                                             .edited_at = stamp});
  }
  struct Ranked {
    base::Time at;
    const std::string* key;
    const EditorRecord* record;
  };
  // The pointers refer to the map's own keys and records, so the table must stay unchanged until
  // the file list is built.
  std::vector<Ranked> ranked;
  ranked.reserve(table.size());
  for (const auto& [key, record] : table) {
    // A time that cannot be parsed becomes the default time, which ranks behind any later one.
    ranked.push_back({base::ParseTime(record.edited_at).value_or(base::Time{}), &key, &record});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    // Newest first. One call gives all its entries the same stamp in whole seconds, so ties are
    // common and the key settles them in a fixed order.
    if (a.at != b.at) return a.at > b.at;
    return *a.key < *b.key;
  });
  // With 10001 entries the last in this order, the oldest, is dropped.
  if (ranked.size() > kMaxEditors) ranked.resize(kMaxEditors);
  RecordsFile<EditorRecord> file{.format = kRecordsFormat, .files = {}};
  file.files.reserve(ranked.size());
  for (const Ranked& r : ranked) file.files.push_back(*r.record);
  if (auto r = safefs::CheckDir(importer.Meta()); !r) return r;
  return vault::WriteJSON(importer.Meta() / kEditorsFile, file);
}

}  // namespace dravo::archive
