#pragma once

// How localised phrases and problems of workspace files are shaped for the front end.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "l10n/args.h"
#include "l10n/phrase.h"
#include "platform/storage/vault/problems.h"

namespace dravo::api {

// A localised text with what the front end needs to render it again in another language.
struct PhraseDTO {
  std::string key{};
  l10n::Args args{};  // always an object
  std::string text{};
};
void JsonEncode(base::json::Writer& w, const PhraseDTO& phrase);
void JsonDecode(const base::json::Node& n, PhraseDTO& phrase, base::json::Decoder& d);

// A phrase the English catalogue does not know crosses as its stored text alone.
PhraseDTO ToPhraseDTO(const l10n::Phrase& phrase);

// A moment as RFC 3339 text; the zero time as the empty text.
std::string TimeText(base::Time t);

// A moment as RFC 3339 text in the offset the local zone (locale::LocalZone) has at that moment,
// "Z" where it is zero ("2026-03-29T03:03:43.133+02:00"); the zero time as the empty text.
std::string ZonedTimeText(base::Time t);

struct FileProblemDTO {
  std::string area{};
  std::string path{};
  std::string message{};
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("area", &FileProblemDTO::area), Member("path", &FileProblemDTO::path),
                      Member("message", &FileProblemDTO::message)};
  }
};

// `path` as the user recognises it: relative to the workspace when inside it, "/" throughout.
std::string WorkspacePath(const std::filesystem::path& workspace, std::string_view path);

// Appends one transfer object per problem, in order, under `area` ("chaos", "mocks", ...).
std::vector<FileProblemDTO> AppendFileProblemDTOs(std::vector<FileProblemDTO> list,
                                                  const std::filesystem::path& workspace,
                                                  std::string_view area,
                                                  const std::vector<vault::Problem>& problems);

}  // namespace dravo::api
