#include "api/notes_service.h"

#include <memory>
#include <utility>

#include "api/methods.h"
#include "api/sessions.h"
#include "app/session.h"

namespace dravo::api {

const l10n::Error kWorkspaceSwitched =
    l10n::Error::Sentinel("api.notes-service.error.workspace-switched");

NoteDTO ToNoteDTO(const notes::Note& note) {
  return NoteDTO{
      .path = note.path, .name = note.name, .content = note.content, .revision = note.revision};
}

std::vector<NoteNodeDTO> ToNoteNodeDTOs(const std::vector<notes::Node>& nodes) {
  std::vector<NoteNodeDTO> out;
  out.reserve(nodes.size());
  for (const notes::Node& node : nodes) {
    out.push_back({.kind = std::string(node.kind),
                   .name = node.name,
                   .path = node.path,
                   .children = ToNoteNodeDTOs(node.children)});
  }
  return out;
}

std::vector<NoteSearchResultDTO> ToNoteSearchResultDTOs(
    const std::vector<notes::SearchResult>& results) {
  std::vector<NoteSearchResultDTO> out;
  out.reserve(results.size());
  for (const notes::SearchResult& result : results) {
    NoteSearchResultDTO dto{
        .path = result.path, .name = result.name, .name_match = result.name_match, .hits = {}};
    dto.hits.reserve(result.hits.size());
    for (const notes::SearchHit& hit : result.hits) {
      dto.hits.push_back({.line = hit.line, .snippet = hit.snippet});
    }
    out.push_back(std::move(dto));
  }
  return out;
}

namespace {

template <class T>
l10n::Result<NoteDTO> NoteOrError(const l10n::Result<T>& note) {
  if (!note) return std::unexpected(note.error());
  return ToNoteDTO(*note);
}

}  // namespace

l10n::Result<std::string> NotesService::ServiceName(const base::Context&) const {
  return std::string(kServiceName);
}

l10n::Result<std::vector<NoteNodeDTO>> NotesService::Tree(const base::Context& ctx) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  auto nodes = (*session)->Notes().Tree(ctx);
  if (!nodes) return std::unexpected(nodes.error());
  return ToNoteNodeDTOs(*nodes);
}

l10n::Result<std::vector<NoteSearchResultDTO>> NotesService::Search(
    const base::Context& ctx, const std::string& query) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  auto results = (*session)->Notes().Search(ctx, query, kNoteSearchLimit);
  if (!results) return std::unexpected(results.error());
  return ToNoteSearchResultDTOs(*results);
}

l10n::Result<NoteDTO> NotesService::Read(const base::Context& ctx, const std::string& path) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return NoteOrError((*session)->Notes().Read(ctx, path));
}

l10n::Result<std::optional<NoteDTO>> NotesService::Probe(const base::Context& ctx,
                                                         const std::string& path) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  auto note = (*session)->Notes().Read(ctx, path);
  if (!note) {
    if (note.error().Is(notes::kNotFound)) return std::nullopt;
    return std::unexpected(note.error());
  }
  return ToNoteDTO(*note);
}

l10n::Result<NoteDTO> NotesService::Create(const base::Context& ctx, const std::string& folder,
                                           const std::string& name) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return NoteOrError((*session)->Notes().Create(ctx, folder, name));
}

l10n::Result<NoteEnsureDTO> NotesService::Ensure(const base::Context& ctx,
                                                 const std::string& folder, const std::string& name,
                                                 const std::string& content) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  auto ensured = (*session)->Notes().Ensure(ctx, folder, name, content);
  if (!ensured) return std::unexpected(ensured.error());
  return NoteEnsureDTO{.note = ToNoteDTO(ensured->note), .created = ensured->created};
}

l10n::Result<NoteSaveDTO> NotesService::Save(const base::Context& ctx,
                                             const std::string& workspace_id,
                                             const std::string& path, const std::string& content,
                                             const std::string& revision) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  if ((*session)->Workspace().id != workspace_id) return std::unexpected(kWorkspaceSwitched);
  // A save that has begun finishes even when the front end gives up on the call.
  auto saved = (*session)->Notes().Save(ctx.WithoutCancel(), path, content, revision);
  if (!saved) {
    if (saved.error().Is(notes::kConflict)) {
      return NoteSaveDTO{.note = std::nullopt, .conflict = std::string(kConflictChanged)};
    }
    if (saved.error().Is(notes::kNotFound) && !revision.empty()) {
      return NoteSaveDTO{.note = std::nullopt, .conflict = std::string(kConflictDeleted)};
    }
    return std::unexpected(saved.error());
  }
  return NoteSaveDTO{.note = ToNoteDTO(*saved), .conflict = {}};
}

l10n::Result<NoteDTO> NotesService::Rename(const base::Context& ctx, const std::string& path,
                                           const std::string& name) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return NoteOrError((*session)->Notes().Rename(ctx, path, name));
}

l10n::Result<NoteDTO> NotesService::Move(const base::Context& ctx, const std::string& path,
                                         const std::string& folder) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return NoteOrError((*session)->Notes().Move(ctx, path, folder));
}

l10n::Result<void> NotesService::Delete(const base::Context& ctx, const std::string& path) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Notes().Delete(ctx, path);
}

l10n::Result<std::string> NotesService::CreateFolder(const base::Context& ctx,
                                                     const std::string& parent,
                                                     const std::string& name) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Notes().CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> NotesService::RenameFolder(const base::Context& ctx,
                                                     const std::string& folder,
                                                     const std::string& name) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Notes().RenameFolder(ctx, folder, name);
}

l10n::Result<void> NotesService::DeleteFolder(const base::Context& ctx,
                                              const std::string& folder) const {
  auto session = sessions_.Session();
  if (!session) return std::unexpected(session.error());
  return (*session)->Notes().DeleteFolder(ctx, folder);
}

void NotesService::Bind(Methods& methods) {
  const std::string service(kServiceName);
  methods.Bind(service, "ServiceName",
               [this](const base::Context& ctx) { return ServiceName(ctx); });
  methods.Bind(service, "Tree", [this](const base::Context& ctx) { return Tree(ctx); });
  methods.Bind(service, "Search",
               [this](const base::Context& ctx, std::string query) { return Search(ctx, query); });
  methods.Bind(service, "Read",
               [this](const base::Context& ctx, std::string path) { return Read(ctx, path); });
  methods.Bind(service, "Probe",
               [this](const base::Context& ctx, std::string path) { return Probe(ctx, path); });
  methods.Bind(service, "Create",
               [this](const base::Context& ctx, std::string folder, std::string name) {
                 return Create(ctx, folder, name);
               });
  methods.Bind(service, "Ensure",
               [this](const base::Context& ctx, std::string folder, std::string name,
                      std::string content) { return Ensure(ctx, folder, name, content); });
  methods.Bind(service, "Save",
               [this](const base::Context& ctx, std::string workspace_id, std::string path,
                      std::string content, std::string revision) {
                 return Save(ctx, workspace_id, path, content, revision);
               });
  methods.Bind(service, "Rename",
               [this](const base::Context& ctx, std::string path, std::string name) {
                 return Rename(ctx, path, name);
               });
  methods.Bind(service, "Move",
               [this](const base::Context& ctx, std::string path, std::string folder) {
                 return Move(ctx, path, folder);
               });
  methods.Bind(service, "Delete",
               [this](const base::Context& ctx, std::string path) { return Delete(ctx, path); });
  methods.Bind(service, "CreateFolder",
               [this](const base::Context& ctx, std::string parent, std::string name) {
                 return CreateFolder(ctx, parent, name);
               });
  methods.Bind(service, "RenameFolder",
               [this](const base::Context& ctx, std::string folder, std::string name) {
                 return RenameFolder(ctx, folder, name);
               });
  methods.Bind(service, "DeleteFolder", [this](const base::Context& ctx, std::string folder) {
    return DeleteFolder(ctx, folder);
  });
}

}  // namespace dravo::api
