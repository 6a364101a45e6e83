#pragma once

// The workspace's Markdown notes towards the front end. Every call looks up the open session and
// works on its notes store. A save reports a note changed or deleted on disk as its result, not
// as an error, runs to the end once begun, and refuses to write into a workspace other than the
// one the note was opened in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "domain/notes/notes.h"
#include "l10n/error.h"

namespace dravo::api {

class Methods;
class Sessions;

// "api.notes-service.error.workspace-switched"
extern const l10n::Error kWorkspaceSwitched;

struct NoteDTO {
  std::string path;
  std::string name;
  std::string content;
  std::string revision;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &NoteDTO::path), Member("name", &NoteDTO::name),
                      Member("content", &NoteDTO::content), Member("revision", &NoteDTO::revision)};
  }
};

struct NoteNodeDTO {
  std::string kind;  // "folder" or "note"
  std::string name;
  std::string path;
  std::vector<NoteNodeDTO> children;  // empty for notes

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("kind", &NoteNodeDTO::kind), Member("name", &NoteNodeDTO::name),
                      Member("path", &NoteNodeDTO::path),
                      Member("children", &NoteNodeDTO::children)};
  }
};

struct NoteSearchHitDTO {
  int line = 0;
  std::string snippet;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("line", &NoteSearchHitDTO::line),
                      Member("snippet", &NoteSearchHitDTO::snippet)};
  }
};

struct NoteSearchResultDTO {
  std::string path;
  std::string name;
  bool name_match = false;
  std::vector<NoteSearchHitDTO> hits;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &NoteSearchResultDTO::path),
                      Member("name", &NoteSearchResultDTO::name),
                      Member("nameMatch", &NoteSearchResultDTO::name_match),
                      Member("hits", &NoteSearchResultDTO::hits)};
  }
};

struct NoteEnsureDTO {
  NoteDTO note;
  bool created = false;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("note", &NoteEnsureDTO::note),
                      Member("created", &NoteEnsureDTO::created)};
  }
};

// What a save did: the saved note and no conflict, or no note and "changed" or "deleted".
struct NoteSaveDTO {
  std::optional<NoteDTO> note;
  std::string conflict;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("note", &NoteSaveDTO::note),
                      Member("conflict", &NoteSaveDTO::conflict)};
  }
};

inline constexpr std::string_view kConflictChanged = "changed";
inline constexpr std::string_view kConflictDeleted = "deleted";

// The most results a search answers.
inline constexpr int kNoteSearchLimit = 100;

NoteDTO ToNoteDTO(const notes::Note& note);
std::vector<NoteNodeDTO> ToNoteNodeDTOs(const std::vector<notes::Node>& nodes);
std::vector<NoteSearchResultDTO> ToNoteSearchResultDTOs(
    const std::vector<notes::SearchResult>& results);

class NotesService {
 public:
  explicit NotesService(const Sessions& sessions) : sessions_(sessions) {}

  static constexpr std::string_view kServiceName = "NotesService";
  void Bind(Methods& methods);

  l10n::Result<std::string> ServiceName(const base::Context& ctx) const;
  l10n::Result<std::vector<NoteNodeDTO>> Tree(const base::Context& ctx) const;
  l10n::Result<std::vector<NoteSearchResultDTO>> Search(const base::Context& ctx,
                                                        const std::string& query) const;
  l10n::Result<NoteDTO> Read(const base::Context& ctx, const std::string& path) const;
  // A note that is gone is null, not an error.
  l10n::Result<std::optional<NoteDTO>> Probe(const base::Context& ctx,
                                             const std::string& path) const;
  l10n::Result<NoteDTO> Create(const base::Context& ctx, const std::string& folder,
                               const std::string& name) const;
  l10n::Result<NoteEnsureDTO> Ensure(const base::Context& ctx, const std::string& folder,
                                     const std::string& name, const std::string& content) const;
  l10n::Result<NoteSaveDTO> Save(const base::Context& ctx, const std::string& workspace_id,
                                 const std::string& path, const std::string& content,
                                 const std::string& revision) const;
  l10n::Result<NoteDTO> Rename(const base::Context& ctx, const std::string& path,
                               const std::string& name) const;
  l10n::Result<NoteDTO> Move(const base::Context& ctx, const std::string& path,
                             const std::string& folder) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& path) const;
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, const std::string& parent,
                                         const std::string& name) const;
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, const std::string& folder,
                                         const std::string& name) const;
  l10n::Result<void> DeleteFolder(const base::Context& ctx, const std::string& folder) const;

 private:
  const Sessions& sessions_;
};

}  // namespace dravo::api
