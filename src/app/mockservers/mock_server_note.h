#pragma once

// Exporting a mock server as a note: the Markdown document goes into the notes folder of
// exported servers, a new note at once, an existing one only when the caller confirmed the
// replacement (the first answer says it exists, so that the front end can ask).

#include <filesystem>
#include <string>

#include "app/mockservers/mock_server_markdown.h"
#include "app/mockservers/mock_servers.h"
#include "base/context.h"
#include "domain/mocks/server.h"
#include "domain/notes/notes.h"
#include "l10n/error.h"

namespace dravo::app {

// The folder of exported servers inside the notes folder: "Mock servers" in the current
// language, or in another interface language when a folder of that name already exists, so
// that one workspace keeps one such folder whatever its users speak.
std::string MockServerNotesFolder(const std::filesystem::path& notes_folder);

// Writes the server's document as the note named after the server. An existing note is left as
// it is unless `overwrite`; then it is replaced with the revision read first, to the end even
// when the caller's context is cancelled meanwhile.
l10n::Result<MockServerNote> ExportMockServerNote(const base::Context& ctx, notes::Store& notes,
                                                  const std::filesystem::path& notes_folder,
                                                  const mocks::Server& server,
                                                  const BodyDescriber& describe, bool overwrite);

class MockServerWorkspace;

// ExportMockServerNote of the session's loaded definition of the server, into its notes, with
// the body files described from disk.
l10n::Result<MockServerNote> ExportServerNote(const base::Context& ctx,
                                              MockServerWorkspace& session,
                                              const mocks::ServerID& id, bool overwrite);

}  // namespace dravo::app
