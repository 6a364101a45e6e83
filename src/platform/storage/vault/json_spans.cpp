/*
 * Replaces single values in JSON text by cutting them out by byte position instead of decoding and
 * encoding the document. FieldSpan finds where a member's value lies, ReplaceField splices new
 * text in there and calls itself for nested members, and RewriteFields applies this to a file held
 * in memory. The file is written once, after every field has succeeded, so an error on the way
 * leaves it as it was.
 */
#include "platform/storage/vault/json_spans.h"

#include <vector>

#include "base/json.h"
#include "base/json_reader.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"

namespace dravo::vault {

const l10n::Error kNoJsonObject = l10n::Error::Sentinel("platform.vault.error.file-no-json-object");
const l10n::Error kNoField = l10n::Error::Sentinel("platform.vault.error.file-no-field");

namespace {

// "response.bodyFile" gives two names; text without a dot gives one, and empty text gives one
// empty name. A member whose own name contains a dot can't be reached this way.
std::vector<std::string> SplitDotted(std::string_view dotted) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = dotted.find('.', start);
    // For the last name dot is npos; the length is then far too large and substr cuts it at the
    // end.
    names.emplace_back(dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) return names;
    start = dot + 1;
  }
}

}  // namespace

// In {"id":"x"} the member "id" has the span [6, 9), quotes included. The search returns at the
// first match, so errors after it go unnoticed, while those before it give kNoJsonObject.
l10n::Result<Span> FieldSpan(std::string_view bytes, std::string_view name) {
  using Token = base::json::Reader::Token;
  // Files written by hand may hold stray bytes or half a surrogate pair in a string; they stand
  // as they are, and only the member's own bytes change.
  base::json::Reader reader(bytes, {.allow_invalid_utf8 = true, .replace_lone_surrogates = true});
  if (reader.Next() != Token::kBeginObject) return std::unexpected(kNoJsonObject);
  for (;;) {
    const Token key = reader.Next();
    if (key == Token::kEndObject) return std::unexpected(kNoField);
    if (key != Token::kKey) return std::unexpected(kNoJsonObject);
    // Compared while the reader still stands on the key, before it moves on to the value.
    const bool wanted = reader.value() == name;
    const Token value = reader.Next();
    if (value == Token::kError || value == Token::kEnd) return std::unexpected(kNoJsonObject);
    // Taken before Skip(), which passes over a whole object or array.
    const std::size_t start = reader.start();
    if (!reader.Skip()) return std::unexpected(kNoJsonObject);
    if (wanted) return Span{start, reader.end()};
  }
}

l10n::Result<std::string> ReplaceField(std::string_view bytes, std::span<const std::string> names,
                                       std::string_view value) {
  if (names.empty()) return std::unexpected(kNoField);
  auto span = FieldSpan(bytes, names.front());
  if (!span) return std::unexpected(span.error());
  std::string replacement;
  if (names.size() == 1) {
    replacement = value;
  } else {
    // The value found is treated as a document of its own, so one that is not an object fails here
    // with kNoJsonObject.
    auto inner =
        ReplaceField(bytes.substr(span->start, span->end - span->start), names.subspan(1), value);
    if (!inner) return std::unexpected(inner.error());
    replacement = std::move(*inner);
  }
  std::string out;
  out.reserve(bytes.size() - (span->end - span->start) + replacement.size());
  out.append(bytes.substr(0, span->start));
  out.append(replacement);
  out.append(bytes.substr(span->end));
  return out;
}

l10n::Result<void> RewriteFields(const fs::path& path,
                                 const std::map<std::string, std::string>& fields) {
  auto bytes = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text = std::move(*bytes);
  // Each round searches the text left by the previous one, since a replacement of another length
  // shifts all later positions.
  for (const auto& [dotted, value] : fields) {
    auto encoded = base::json::Marshal(value);
    // Adds the file and field to the message; the cause stays recognizable with Is().
    auto failed = [&](l10n::Error cause) {
      return l10n::Error::Wrap(std::move(cause), "platform.vault.error.field",
                               {{"file", path.filename().string()}, {"field", dotted}});
    };
    if (!encoded) return std::unexpected(failed(l10n::Error::Plain(encoded.error().message)));
    std::vector<std::string> names = SplitDotted(dotted);
    auto replaced = ReplaceField(text, names, *encoded);
    if (!replaced) return std::unexpected(failed(replaced.error()));
    text = std::move(*replaced);
  }
  return WriteFileAtomic(path, text);
}

l10n::Result<void> RewriteID(const fs::path& path, const std::string& id) {
  return RewriteFields(path, {{"id", id}});
}

}  // namespace dravo::vault
