#include "app/mockservers/mock_server_note.h"

#include <system_error>

#include "app/mocks/mock_bodies.h"
#include "app/mocks/session_mocks.h"
#include "app/mockservers/mock_server_workspace.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/notes.h"

namespace dravo::app {
namespace {

constexpr std::string_view kFolderKey = "core.mock-server-note.folder";

bool FolderExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
}

}  // namespace

std::string MockServerNotesFolder(const std::filesystem::path& notes_folder) {
  std::string current = l10n::T(kFolderKey);
  if (FolderExists(notes_folder / current)) return current;
  for (const auto& language : l10n::Languages()) {
    std::string name = l10n::In(language, kFolderKey);
    if (FolderExists(notes_folder / name)) return name;
  }
  return current;
}

l10n::Result<MockServerNote> ExportMockServerNote(const base::Context& ctx, notes::Store& notes,
                                                  const std::filesystem::path& notes_folder,
                                                  const mocks::Server& server,
                                                  const BodyDescriber& describe, bool overwrite) {
  std::string document = MockServerMarkdown(describe, server);
  std::string folder = MockServerNotesFolder(notes_folder);
  auto ensured = notes.Ensure(ctx, folder, server.name, document);
  if (!ensured) return std::unexpected(ensured.error());
  if (ensured->created) return MockServerNote{ensured->note.path, false, true};
  if (!overwrite) return MockServerNote{ensured->note.path, true, false};
  auto saved =
      notes.Save(ctx.WithoutCancel(), ensured->note.path, document, ensured->note.revision);
  if (!saved) return std::unexpected(saved.error());
  return MockServerNote{saved->path, true, true};
}

l10n::Result<MockServerNote> ExportServerNote(const base::Context& ctx,
                                              MockServerWorkspace& session,
                                              const mocks::ServerID& id, bool overwrite) {
  auto server = session.Mocks().MockServer(id);
  if (!server) return std::unexpected(mocks::kServerNotFound);
  return ExportMockServerNote(ctx, session.Notes(), session.Notes().Root(), *server,
                              mockbodies::DescribeBody, overwrite);
}

}  // namespace dravo::app
