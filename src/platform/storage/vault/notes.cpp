#include "platform/storage/vault/notes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/notes/search.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/listing.h"

namespace dravo::vault {

namespace {

using notes::Note;

// A path refused before it is resolved: "/a", "\a" and "C:\a" name places outside the notes on
// one system or another, and the system would cut a path with a zero byte short there.
bool Unsafe(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  std::string_view p = base::TrimSpace(path);
  if (p.empty()) return false;
  if (IsPathSeparator(p.front())) return true;
  const auto letter = static_cast<unsigned char>(p[0]);
  return p.size() >= 2 && p[1] == ':' && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z');
}

std::string NoteFileName(std::string_view name) {
  return Slugify(name) + std::string(notes::kExtension);
}

// Within a folder: sub-folders first, then notes, each by lower-cased name; stable.
void SortNodes(std::vector<notes::Node>& nodes) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    keys.emplace_back(base::utf8::ToLower(nodes[i].name), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool folder_a = nodes[a.second].kind == notes::kFolder;
    const bool folder_b = nodes[b.second].kind == notes::kFolder;
    if (folder_a != folder_b) return folder_a;
    return a.first < b.first;
  });
  std::vector<notes::Node> sorted;
  sorted.reserve(nodes.size());
  for (const auto& key : keys) sorted.push_back(std::move(nodes[key.second]));
  nodes = std::move(sorted);
}

Result<std::vector<notes::Node>> NodesOf(const fs::path& root, const fs::path& folder) {
  auto entries = ListFolder(folder);
  if (!entries) {
    return std::unexpected(Error::Wrap(entries.error(), "platform.vault.error.read-folder",
                                       {{"path", RelativeTo(root, folder)}}));
  }
  std::vector<notes::Node> nodes;
  for (const Entry& entry : *entries) {
    const fs::path path = folder / entry.name;
    if (entry.type == EntryType::kFolder) {
      auto children = NodesOf(root, path);
      if (!children) return std::unexpected(children.error());
      nodes.push_back({.kind = notes::kFolder,
                       .name = entry.name,
                       .path = RelativeTo(root, path),
                       .children = std::move(*children)});
    } else if (entry.type == EntryType::kFile && notes::IsNoteFile(entry.name)) {
      nodes.push_back({.kind = notes::kNote,
                       .name = notes::NoteName(entry.name),
                       .path = RelativeTo(root, path),
                       .children = {}});
    }
  }
  SortNodes(nodes);
  return nodes;
}

struct SearchWalk {
  const base::Context& ctx;
  const fs::path& root;
  const std::string& query;
  std::vector<notes::SearchResult> results;

  // False when the context ended the walk.
  bool Folder(const fs::path& folder) {
    auto entries = ListFolder(folder);
    if (!entries) return true;  // unreadable: skipped
    for (const Entry& entry : *entries) {
      if (ctx.Done()) return false;
      const fs::path path = folder / entry.name;
      if (entry.type == EntryType::kFolder) {
        if (!Folder(path)) return false;
      } else if (entry.type == EntryType::kFile && notes::IsNoteFile(entry.name)) {
        File(path, entry.name);
      }
    }
    return true;
  }

  void File(const fs::path& path, const std::string& file_name) {
    auto text = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
    if (!text) return;
    notes::SearchResult result{.path = RelativeTo(root, path),
                               .name = notes::NoteName(file_name),
                               .name_match = false,
                               .hits = {}};
    result.name_match = base::utf8::ToLower(result.name).find(query) != std::string::npos;
    result.hits = notes::FindHits(*text, query);
    if (result.name_match || !result.hits.empty()) results.push_back(std::move(result));
  }
};

// A note is written only when it can be read back: past the read limit it is refused.
Result<void> Readable(const fs::path& file, std::string_view content) {
  if (static_cast<std::int64_t>(content.size()) <= safefs::kWorkspaceFileLimit) return {};
  return std::unexpected(Error::Wrap(Error::Named(file.filename().string(), safefs::kTooLarge),
                                     "platform.vault.error.save-note"));
}

}  // namespace

std::string SafeFolderPath(std::string_view folder) {
  std::vector<std::string_view> segments;
  for (std::size_t begin = 0; begin <= folder.size();) {
    std::size_t end = folder.find('/', begin);
    if (end == std::string_view::npos) end = folder.size();
    std::string_view segment = folder.substr(begin, end - begin);
    if (segment == "..") return std::string(folder);
    if (!base::TrimSpace(segment).empty() && segment != ".") segments.push_back(segment);
    begin = end + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out += Slugify(segment);
  }
  return out;
}

Notes::Notes(fs::path root)
    : root_(std::move(root)),
      folders_{.root = root_,
               .validate = notes::ValidateName,
               .slug = {},
               .exists = notes::kFolderExists,
               .missing = notes::kFolderNotFound,
               .outside = notes::kOutsideRoot,
               .into = std::nullopt} {}

Result<fs::path> Notes::FolderPath(std::string_view folder) const {
  if (Unsafe(folder)) return std::unexpected(notes::kOutsideRoot);
  return folders_.Within(folder);
}

Result<fs::path> Notes::NotePath(std::string_view path) const {
  auto file = FolderPath(path);
  if (!file) return file;
  if (RelativeTo(root_, *file).empty() || !notes::IsNoteFile(file->filename().string())) {
    return std::unexpected(notes::kNotFound);
  }
  return file;
}

Result<fs::path> Notes::ExistingNote(std::string_view path) const {
  auto file = NotePath(path);
  if (!file) return file;
  auto info = safefs::Lstat(*file);
  if (!info || !info->IsRegular()) return std::unexpected(notes::kNotFound);
  return file;
}

Note Notes::NoteOf(const fs::path& file, std::string content) const {
  Note note;
  note.path = RelativeTo(root_, file);
  note.name = notes::NoteName(file.filename().string());
  note.revision = RevisionOf(content);
  note.content = std::move(content);
  return note;
}

Result<Note> Notes::ReadAt(const fs::path& file) const {
  auto bytes = safefs::ReadFile(file, safefs::kWorkspaceFileLimit);
  if (!bytes) {
    if (l10n::IsNotExist(bytes.error())) return std::unexpected(notes::kNotFound);
    return std::unexpected(Error::Wrap(bytes.error(), "platform.vault.error.read-note"));
  }
  return NoteOf(file, std::move(*bytes));
}

Result<std::vector<notes::Node>> Notes::Tree(const base::Context&) {
  if (auto made = safefs::MakeFolders(root_, kDirMode); !made) {
    return std::unexpected(Error::Wrap(made.error(), "platform.vault.error.create-notes-folder"));
  }
  return NodesOf(root_, root_);
}

Result<Note> Notes::Read(const base::Context&, std::string_view path) {
  auto file = NotePath(path);
  if (!file) return std::unexpected(file.error());
  return ReadAt(*file);
}

Result<Note> Notes::Create(const base::Context&, std::string_view folder, std::string_view name) {
  if (auto valid = notes::ValidateName(name); !valid) return std::unexpected(valid.error());
  auto dir = FolderPath(folder);
  if (!dir) return std::unexpected(dir.error());
  std::lock_guard lock(mu_);
  auto file = UniquePath(*dir, Slugify(name), notes::kExtension);
  if (!file) return std::unexpected(file.error());
  if (auto written = WriteFileAtomic(*file, ""); !written) {
    return std::unexpected(written.error());
  }
  return ReadAt(*file);
}

Result<notes::Ensured> Notes::Ensure(const base::Context&, std::string_view folder,
                                     std::string_view name, std::string_view content) {
  if (auto valid = notes::ValidateName(name); !valid) return std::unexpected(valid.error());
  auto dir = FolderPath(SafeFolderPath(folder));
  if (!dir) return std::unexpected(dir.error());
  std::lock_guard lock(mu_);
  const fs::path file = *dir / NoteFileName(name);
  if (auto fits = Readable(file, content); !fits) return std::unexpected(fits.error());
  auto existing = safefs::ReadFile(file, safefs::kWorkspaceFileLimit);
  if (existing) return notes::Ensured{.note = NoteOf(file, std::move(*existing)), .created = false};
  if (!l10n::IsNotExist(existing.error())) return std::unexpected(existing.error());
  if (auto written = WriteFileAtomic(file, content); !written) {
    return std::unexpected(written.error());
  }
  auto note = ReadAt(file);
  if (!note) return std::unexpected(note.error());
  return notes::Ensured{.note = std::move(*note), .created = true};
}

Result<Note> Notes::Save(const base::Context&, std::string_view path, std::string_view content,
                         std::string_view revision) {
  auto file = NotePath(path);
  if (!file) return std::unexpected(file.error());
  if (auto fits = Readable(*file, content); !fits) return std::unexpected(fits.error());
  std::lock_guard lock(mu_);
  auto current = safefs::ReadFile(*file, safefs::kWorkspaceFileLimit);
  if (current) {
    // Nothing to write: the file's time stays and watchers hear nothing.
    if (*current == content) return NoteOf(*file, std::move(*current));
    if (!revision.empty() && RevisionOf(*current) != revision) {
      return std::unexpected(notes::kConflict);
    }
  } else if (!l10n::IsNotExist(current.error())) {
    return std::unexpected(
        Error::Wrap(current.error(), "platform.vault.error.read-note-before-saving"));
  } else if (!revision.empty()) {
    // Opened from disk and gone since.
    return std::unexpected(notes::kNotFound);
  }
  if (auto written = WriteFileAtomic(*file, content); !written) {
    return std::unexpected(written.error());
  }
  // The revision of what was written, not of a re-read: a change made on disk right after the
  // write must still be seen as a conflict by the next save.
  return NoteOf(*file, std::string(content));
}

Result<Note> Notes::Rename(const base::Context&, std::string_view path, std::string_view name) {
  if (auto valid = notes::ValidateName(name); !valid) return std::unexpected(valid.error());
  auto from = ExistingNote(path);
  if (!from) return std::unexpected(from.error());
  return Relocate(*from, from->parent_path() / NoteFileName(name));
}

Result<Note> Notes::Move(const base::Context&, std::string_view path, std::string_view folder) {
  auto from = ExistingNote(path);
  if (!from) return std::unexpected(from.error());
  auto dir = FolderPath(folder);
  if (!dir) return std::unexpected(dir.error());
  return Relocate(*from, *dir / from->filename());
}

Result<Note> Notes::Relocate(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mu_);
  if (from == to) return ReadAt(from);
  // A change of letter case alone names the same file on case-insensitive file systems.
  if (safefs::Lstat(to) && !SameEntry(from, to)) return std::unexpected(notes::kExists);
  if (auto made = safefs::MakeFolders(to.parent_path(), kDirMode); !made) {
    return std::unexpected(Error::Wrap(made.error(), "platform.vault.error.create-folder"));
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(
        Error::Wrap(Error::Os("rename", from.string(), errno), "platform.vault.error.move-note"));
  }
  return ReadAt(to);
}

Result<void> Notes::Delete(const base::Context&, std::string_view path) {
  auto file = ExistingNote(path);
  if (!file) return std::unexpected(file.error());
  if (::unlink(file->c_str()) != 0) {
    return std::unexpected(Error::Wrap(Error::Os("remove", file->string(), errno),
                                       "platform.vault.error.delete-note"));
  }
  return {};
}

Result<std::string> Notes::CreateFolder(const base::Context&, std::string_view parent,
                                        std::string_view name) {
  if (auto valid = notes::ValidateName(name); !valid) return std::unexpected(valid.error());
  if (Unsafe(parent)) return std::unexpected(notes::kOutsideRoot);
  return folders_.Create(parent, name);
}

Result<std::string> Notes::RenameFolder(const base::Context&, std::string_view folder,
                                        std::string_view name) {
  if (auto valid = notes::ValidateName(name); !valid) return std::unexpected(valid.error());
  if (Unsafe(folder)) return std::unexpected(notes::kOutsideRoot);
  return folders_.Rename(folder, name);
}

Result<void> Notes::DeleteFolder(const base::Context&, std::string_view folder) {
  if (Unsafe(folder)) return std::unexpected(notes::kOutsideRoot);
  return folders_.Remove(folder);
}

Result<std::vector<notes::SearchResult>> Notes::Search(const base::Context& ctx,
                                                       std::string_view query, int limit) {
  const std::string lowered = notes::SearchQuery(query);
  if (lowered.empty()) return std::vector<notes::SearchResult>{};
  SearchWalk walk{.ctx = ctx, .root = root_, .query = lowered, .results = {}};
  if (!walk.Folder(root_)) return std::unexpected(ContextError(ctx));
  notes::SortResults(walk.results);
  if (limit > 0 && static_cast<std::size_t>(limit) < walk.results.size()) {
    walk.results.resize(static_cast<std::size_t>(limit));
  }
  return std::move(walk.results);
}

}  // namespace dravo::vault
