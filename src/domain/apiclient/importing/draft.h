#pragma once

// What an import produces before anything is written: a tree of folders and requests, the
// variables the document proposes and counted warnings about what could not be carried over.
// Warning codes are data: the front end turns them into texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/environment.h"
#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/request.h"
#include "l10n/error.h"

namespace dravo::importing {

using WarningCode = std::string;
inline constexpr std::string_view kWarnInvalidRequest = "invalidRequest";
inline constexpr std::string_view kWarnScripts = "scripts";
inline constexpr std::string_view kWarnTests = "tests";
inline constexpr std::string_view kWarnAuthUnsupported = "authUnsupported";
inline constexpr std::string_view kWarnFormFile = "formFile";
inline constexpr std::string_view kWarnDynamicVariable = "dynamicVariable";
inline constexpr std::string_view kWarnNoBaseURL = "noBaseUrl";
inline constexpr std::string_view kWarnExtraServers = "extraServers";
inline constexpr std::string_view kWarnExternalRef = "externalRef";
inline constexpr std::string_view kWarnRefCycle = "refCycle";
inline constexpr std::string_view kWarnBrokenRef = "brokenRef";

inline constexpr std::size_t kMaxWarningItems = 20;

struct Warning {
  WarningCode code;
  int count = 0;
  std::vector<std::string> items;  // up to kMaxWarningItems distinct examples, first seen first
  friend bool operator==(const Warning&, const Warning&) = default;
};

// The working warning list of one parse.
class Warnings {
 public:
  Warnings() = default;
  // A working list that goes on from earlier warnings.
  explicit Warnings(std::vector<Warning> list) : list_(std::move(list)) {}
  // Counts one occurrence; a non-empty item is listed once, while fewer than 20 are listed.
  void Add(std::string_view code, std::string_view item = {});
  const std::vector<Warning>& list() const { return list_; }

 private:
  std::vector<Warning> list_;
};

struct Folder {
  std::string name;
  std::vector<Folder> folders;               // in source order
  std::vector<apiclient::Request> requests;  // in source order
  friend bool operator==(const Folder&, const Folder&) = default;
};

struct FolderCount {
  std::size_t folders = 0;
  std::size_t requests = 0;
};

// Sub-folders and requests at every depth below and in the folder (not the folder itself).
FolderCount Count(const Folder& folder);

struct Draft {
  Format format;
  std::string version;
  Folder root;  // the root's name is the import's title
  std::vector<apiclient::Variable> variables;
  std::vector<Warning> warnings;
  friend bool operator==(const Draft&, const Draft&) = default;
};

// The draft without the requests the API client would refuse, each counted as "invalidRequest";
// folders that lose all their requests stay.
Draft WithoutInvalid(const Draft& draft);

// 1 to kMaxRequests requests, else kNoRequests or kTooManyRequests (with the count).
l10n::Result<void> Check(const Draft& draft);
// kTooManyRequests with the count, as Check returns it.
l10n::Error TooManyRequests(std::size_t count);

// Runs of white space as single blanks, none at the ends.
std::string CollapseSpace(std::string_view text);

// At most 128 code points as they are; longer names cut to 127, trimmed, and "…".
std::string TruncateName(std::string_view name);

// An import title: white space collapsed, the default name when nothing is left, then cut.
std::string Name(std::string_view text);

}  // namespace dravo::importing
