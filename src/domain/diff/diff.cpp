#include "domain/diff/diff.h"

namespace dravo::diff {

std::string_view ModeName(Mode mode) {
  switch (mode) {
    case Mode::kBinary:
      return "binary";
    case Mode::kEmpty:
      return "empty";
    case Mode::kText:
      return "text";
    case Mode::kJson:
      return "json";
  }
  return "text";
}

std::string_view RowKindName(RowKind kind) {
  switch (kind) {
    case RowKind::kEqual:
      return "equal";
    case RowKind::kChanged:
      return "changed";
    case RowKind::kRemoved:
      return "removed";
    case RowKind::kAdded:
      return "added";
  }
  return "equal";
}

std::string_view ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNone:
      return "";
    case ValueKind::kObject:
      return "object";
    case ValueKind::kArray:
      return "array";
    case ValueKind::kString:
      return "string";
    case ValueKind::kNumber:
      return "number";
    case ValueKind::kBoolean:
      return "boolean";
    case ValueKind::kNull:
      return "null";
  }
  return "";
}

std::string_view HeaderKindName(HeaderKind kind) {
  switch (kind) {
    case HeaderKind::kAdded:
      return "added";
    case HeaderKind::kRemoved:
      return "removed";
    case HeaderKind::kChanged:
      return "changed";
    case HeaderKind::kSame:
      return "same";
  }
  return "same";
}

void Text::MarkShapes(const ShapeLookup&) { shape_changes = 0; }

l10n::Result<Text> CompareText(const base::Context&, std::string_view, bool, std::string_view,
                               bool) {
  return Text{};
}

Headers CompareHeaders(int status_a, const traffic::Header&, int status_b, const traffic::Header&) {
  return Headers{status_a, status_b, {}, status_a == status_b ? 0 : 1};
}

bool IsVolatileHeader(std::string_view) { return false; }

l10n::Result<Result> Exchanges(const base::Context&, const Side&, const Side&) { return Result{}; }

l10n::Result<LineDiff> Lines(const base::Context&, std::span<const std::string>,
                             std::span<const std::string>) {
  return LineDiff{};
}

Origin CompareOrigin(std::string_view, std::string_view, std::string_view, std::string_view) {
  return Origin{};
}

}  // namespace dravo::diff
