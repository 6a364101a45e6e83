/*
 * Joins fields into one CSV line on the end of the caller's string, which it does not clear; each
 * field is copied as it is or quoted, as FieldNeedsQuotes decides.
 */
#include "platform/monitoringreport/csv_record.h"

#include "base/utf8.h"

namespace dravo::monitoringreport {

bool FieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  std::size_t size = 0;
  // Only the first code point counts here, so " leading" is quoted and "trailing space " stays
  // plain.
  return base::utf8::IsSpace(base::utf8::Decode(field, 0, size));
}

void AppendRecord(std::string& out, std::span<const std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out.push_back(',');
    first = false;
    if (!FieldNeedsQuotes(field)) {
      out.append(field);
      continue;
    }
    out.push_back('"');
    for (char c : field) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.push_back('\n');
}

}  // namespace dravo::monitoringreport
