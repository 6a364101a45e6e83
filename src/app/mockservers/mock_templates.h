#pragma once

// Mock servers from the built-in templates: the list in the interface language, one template
// with a server name still free in the workspace, and a new server made from one.

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/mocks/server.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"
#include "platform/mocktemplates/catalog.h"

namespace dravo::app {

class MockServerWorkspace;

// The base name, or the first of it followed by " 2", " 3"… that no server has, letter case
// and surrounding blanks not counting.
std::string FreeServerName(const std::vector<mocks::Server>& servers, std::string_view base);

// The catalogue in the interface language. The first call in the process logs the templates
// that failed their checks, once.
std::vector<mocktemplates::Template> ListTemplates(const logging::Logger& logger);

// The template in the interface language; with a session, its server name made free there.
l10n::Result<mocktemplates::Template> SuggestTemplate(const MockServerWorkspace* session,
                                                      std::string_view id);

// Imports the template's files of the interface language as a new server on the first port from
// 9091 that neither the reserved ports nor the workspace's servers hold, then re-reads the
// session's servers. A blank name takes the template's, made free.
l10n::Result<mocks::Server> ServerFromTemplate(const base::Context& ctx,
                                               MockServerWorkspace& session,
                                               const mocks::ReservedPorts& reserved,
                                               std::string_view id, std::string_view name);

}  // namespace dravo::app
