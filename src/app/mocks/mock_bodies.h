#pragma once

// What the application needs of a mock body file: the proxy's opener, the engine's streamed body,
// the response headers completed with the file's content type, a description for the editors,
// an image preview and a check of a file the user picked. No state: each call works on its path.
//
// The functions live in their own namespace because the name of the preview would hide the
// recorded-body preview record of this library.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"
#include "mockserver/server.h"
#include "platform/storage/vault/rule_bodies.h"
#include "proxy/interventions.h"

namespace dravo::app::mockbodies {

// Images larger than this get no preview.
inline constexpr std::int64_t kPreviewLimit = std::int64_t{5} << 20;

// A file the user picked as a mock body.
struct ChosenFile {
  std::string path;
  std::string name;
  std::int64_t size = 0;
  std::string content_type;  // from the extension; empty when unknown

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("path", &ChosenFile::path), Member("name", &ChosenFile::name),
                      Member("size", &ChosenFile::size),
                      Member("contentType", &ChosenFile::content_type)};
  }
  friend bool operator==(const ChosenFile&, const ChosenFile&) = default;
};

using BodyFileInfo = vault::BodyInfo;

// The open file as the engine's body, read as it is sent.
mockserver::OpenedBody StreamedBody(vault::OpenedBody opened);
// The proxy's opener of a stub answer's body file: a safe open per answer, never a read; none
// for an empty path.
proxy::BodyOpener OpenStubBody(const std::string& path);

// The response's headers in order, with a Content-Type from the body file's extension when the
// first Content-Type is missing (appended) or empty (its value filled in place).
std::vector<mocks::Header> ResponseHeaders(const mocks::Response& response);

// The description and whether the body is available; an empty path is an available empty body,
// an unreadable file carries only its name.
std::pair<BodyFileInfo, bool> DescribeBody(const std::string& path);

// A data URL of an image body of at most kPreviewLimit bytes; empty for anything else. SVG
// previews are meant for <img> only, where scripts in them never run.
l10n::Result<std::string> BodyPreview(const std::string& path);

// The picked file's description; symbolic links and special files are refused.
l10n::Result<ChosenFile> DescribeChosenFile(const std::string& path);

}  // namespace dravo::app::mockbodies
