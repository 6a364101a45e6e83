#pragma once

// A mock server described as a Markdown document for the notes: its base URL, a table of
// contents, and every endpoint with its status, response headers and an example body; the
// disabled endpoints come last as error variants and alternative responses. Every text comes
// from the catalogue in the current interface language; texts of the server pass through
// escaping so that no name or description can make a heading, a list, a link or markup.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "domain/mocks/server.h"
#include "platform/storage/vault/rule_bodies.h"

namespace dravo::app {

// Describes the body file at a path, and whether it is available (never called with an empty
// path); in the program mockbodies::DescribeBody.
using BodyDescriber = std::function<std::pair<vault::BodyInfo, bool>(const std::string& path)>;

std::string MockServerMarkdown(const BodyDescriber& describe, const mocks::Server& server);

// "1,023 B", "4.0 KB", "10 KB", "1.0 MB": integers below 1,024 bytes, then one decimal below
// 9.95 of the unit; the blank before the unit is a no-break space.
std::string FormatBodySize(std::int64_t bytes);

}  // namespace dravo::app
