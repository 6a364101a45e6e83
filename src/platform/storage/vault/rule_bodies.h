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

// A body change made but not final yet: the new body stands under its final name and what it
// replaced can still be put back. Writers of rule files write the rule in between, so that a
// failed rule write leaves the old rule with its old body. Dropped without Commit, it rolls back.
class PendingBody {
 public:
  PendingBody() = default;
  PendingBody(PendingBody&& other) noexcept;
  PendingBody& operator=(PendingBody&& other) noexcept;
  PendingBody(const PendingBody&) = delete;
  PendingBody& operator=(const PendingBody&) = delete;
  ~PendingBody();

  // The body's file name from now on; empty when the rule has no body file.
  const std::string& name() const { return name_; }
  // Removes the body that was replaced.
  l10n::Result<void> Commit();
  // Puts the previous body back under its previous name; a new body is removed.
  void Rollback();

 private:
  friend class BodyStager;
  std::string name_;
  std::filesystem::path target_;        // the new body; empty for none
  std::filesystem::path backup_;        // the previous content of target_, when it had one
  bool created_ = false;                // target_ did not exist before
  std::filesystem::path renamed_from_;  // target_'s name before a case-only rename
  std::filesystem::path obsolete_;      // the previous body, removed on Commit
  bool open_ = false;
};

// Applies a change to the body of the rule with the base name `base` in `folder`; `current` is
// the present body file or empty, `content_type` the rule's Content-Type or empty. The previous
// body stays until Commit.
l10n::Result<PendingBody> StageBody(const std::filesystem::path& folder, std::string_view base,
                                    const std::filesystem::path& current,
                                    std::string_view content_type, const BodyChange& change);
// StageBody and Commit at once; gives the body's new file name, empty for none.
l10n::Result<std::string> WriteBody(const std::filesystem::path& folder, std::string_view base,
                                    const std::filesystem::path& current,
                                    std::string_view content_type, const BodyChange& change);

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
