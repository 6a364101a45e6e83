#pragma once

// Imports into the collections: a document read from a chosen file, pasted text or a URL is
// recognised and parsed into a draft that waits in memory for the user's review, then saved as
// a new top-level folder with its variables in an environment. A curl command is no draft: it
// becomes one unsaved request. Conditions the user can act on are ImportErrors, recovered from
// the returned error with Find<ImportError>().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client/client_scenarios.h"
#include "domain/apiclient/environment.h"
#include "domain/apiclient/importing/draft.h"
#include "l10n/error.h"

namespace dravo::app {

inline const l10n::Error kImportExpired =
    l10n::Error::Sentinel("core.import-scenarios.error.expired");
inline const l10n::Error kImportSourceUnknown =
    l10n::Error::Sentinel("core.import-scenarios.error.source-unknown");

using ImportSourceKind = std::string;
inline constexpr std::string_view kImportFile = "file";
inline constexpr std::string_view kImportText = "text";
inline constexpr std::string_view kImportURL = "url";

struct ImportSource {
  ImportSourceKind kind{};
  std::string text{};  // pasted text
  std::string name{};  // a file name for pasted text; may be empty
  std::string path{};  // the file to read
  std::string url{};   // the address to download
};

struct ImportPlan {
  std::string id;  // the draft's identifier; empty for a curl command
  std::string format;
  std::string version;
  std::string title;
  std::string folder_name;
  int folders = 0;
  int requests = 0;
  importing::Folder root;
  std::vector<apiclient::Variable> variables;
  std::vector<std::string> servers;  // OpenAPI and Swagger only
  std::vector<importing::Warning> warnings;
  std::optional<ImportedCurl> curl;
};

struct EnvironmentChoice {
  std::string environment_id{};    // an existing environment to merge into
  std::string environment_name{};  // or the name of a new one
};

struct ImportOptions {
  std::string folder_name{};
  EnvironmentChoice environment{};
};

struct ImportResult {
  std::string folder_path;  // relative to the collections folder
  int folders = 0;
  int requests = 0;
  std::string environment;  // the name that got the variables; empty when there were none
};

using ImportErrorCode = std::string;
inline constexpr std::string_view kImportCodeExpired = "expired";
inline constexpr std::string_view kImportCodeFileNotChosen = "fileNotChosen";
inline constexpr std::string_view kImportCodeFileUnreadable = "fileUnreadable";
inline constexpr std::string_view kImportCodeInvalidName = "invalidName";
inline constexpr std::string_view kImportCodeInvalidCurl = "invalidCurl";
inline constexpr std::string_view kImportCodeTooLarge = "tooLarge";
inline constexpr std::string_view kImportCodeMalformed = "malformed";
inline constexpr std::string_view kImportCodeNetwork = "network";

// An import problem the user can act on.
struct ImportError {
  ImportErrorCode code;
  int status = 0;  // an HTTP status, or 0
  std::optional<l10n::Error> err;

  // The cause's text, or "couldn't import the document" without one.
  std::string Message() const;
  const l10n::Error* Unwrap() const { return err ? &*err : nullptr; }
  // As an error value whose detail this is; Is sees the cause.
  l10n::Error ToError() const;
};

// The problem an error is or wraps; null for any other failure.
const ImportError* FindImportError(const l10n::Error& error);

}  // namespace dravo::app
