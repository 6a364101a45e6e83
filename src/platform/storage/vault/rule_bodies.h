#pragma once

// Body files of mock rules, mock-server endpoints and case overrides: the body of a response
// lives beside its rule file (login.mock.json, login.body.json) so that it can be edited with any
// tool and diffed; the rule names it by bare file name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/safefs/safefs.h"

namespace dravo::vault {

// A byte stream: each call gives the next bytes (at most `max`), an empty text at the end.
using ByteReader = std::function<l10n::Result<std::string>(std::size_t max)>;

enum BodyMode : int {
  BodyKeep = 0,     // keep the current body file; rename it when the rule's base name changed
  BodyReplace = 1,  // write the given bytes as the body
  BodyCopy = 2,     // copy the body from another file
  BodyRemove = 3,   // delete the current body file
  BodyStream = 4,   // write the body from a stream
};

// How a save changes a rule's body; the default keeps it.
struct BodyChange {
  BodyMode mode = BodyKeep;
  std::string content;           // BodyReplace
  std::filesystem::path source;  // BodyCopy
  ByteReader reader;             // BodyStream
};

BodyChange ReplaceBody(std::string content);
BodyChange CopyBody(std::filesystem::path source);
BodyChange StreamBody(ByteReader reader);

// A body file as the interface shows it.
struct BodyInfo {
  std::string name;
  std::int64_t size = 0;
  std::string content_type;
  std::string text;  // only when textual
  bool textual = false;
};

struct OpenedBody {
  safefs::File file;
  std::int64_t size = 0;
};

// Applies a change to the body of the rule with the base name `base` in `folder`; `current` is
// the present body file or empty, `content_type` the rule's Content-Type or empty. Gives the
// body's new file name, empty when the rule has no body file afterwards.
l10n::Result<std::string> WriteBody(const std::filesystem::path& folder, std::string_view base,
                                    const std::filesystem::path& current,
                                    std::string_view content_type, const BodyChange& change);
l10n::Result<std::string> WriteStream(const std::filesystem::path& folder, std::string_view base,
                                      const std::filesystem::path& current,
                                      std::string_view content_type, const ByteReader& reader);
// Removes the previous body once the new one is in place; gives the new file's name.
l10n::Result<std::string> Finish(const std::filesystem::path& new_path,
                                 const std::filesystem::path& current);

// The body file a rule's reference names inside its folder, or empty when the reference is not
// a plain body file name (so a rule can never point outside its folder).
std::filesystem::path ResolveBody(const std::filesystem::path& folder, std::string_view reference);
l10n::Result<OpenedBody> OpenBody(const std::filesystem::path& path);
// Name, size and media type; the text too when the file is small text.
l10n::Result<BodyInfo> ReadBody(const std::filesystem::path& path);
l10n::Result<void> RemoveBody(const std::filesystem::path& path);

// The media type registered for the name's extension, or empty.
std::string BodyContentType(std::string_view name);
// The extension of a body of this Content-Type, or the fallback.
std::string BodyExtension(std::string_view content_type, std::string_view fallback);
// From the last "." in lower case; ".bin" when there is none.
std::string ExtensionOf(std::string_view name);
// The rule file's base name without its kind suffix.
std::string BodyBase(const std::filesystem::path& path, std::string_view suffix);

// Atomic writes of a body from a file or a stream; missing folders are created.
l10n::Result<void> CopyFileAtomic(const std::filesystem::path& source,
                                  const std::filesystem::path& target);
l10n::Result<void> WriteReaderAtomic(const ByteReader& reader, const std::filesystem::path& target);

// The bytes without a character cut at their end, when that makes them valid UTF-8.
std::string_view CompleteRunes(std::string_view bytes);

}  // namespace dravo::vault
