/*
 * Strips the raw import text and lets its first character choose between the JSON and the YAML
 * reader.
 */
#include "domain/apiclient/importing/decode.h"

#include "base/strings.h"
#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {

std::string_view TrimInput(std::string_view input) {
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  return base::TrimSpace(input);
}

l10n::Result<Value> Decode(std::string_view input) {
  // The limit counts raw bytes, including a byte-order mark and surrounding blanks.
  if (input.size() > kMaxInput) return std::unexpected(kTooLarge);
  std::string_view text = TrimInput(input);
  if (text.empty()) return std::unexpected(kEmpty);
  if (text.front() == '{' || text.front() == '[') return DecodeJSON(text);
  return DecodeYAML(text);
}

}  // namespace dravo::importing
