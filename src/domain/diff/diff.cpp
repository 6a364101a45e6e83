#include "domain/diff/diff.h"

#include <array>

#include "base/utf8.h"
#include "domain/fieldpath/value.h"

namespace dravo::diff {

std::string_view ModeName(Mode mode) {
  static constexpr std::array<std::string_view, 4> kNames = {"binary", "empty", "text", "json"};
  return kNames[static_cast<std::size_t>(mode)];
}

std::string_view RowKindName(RowKind kind) {
  static constexpr std::array<std::string_view, 4> kNames = {"equal", "changed", "removed",
                                                             "added"};
  return kNames[static_cast<std::size_t>(kind)];
}

// The same kinds in the same order, after "none".
static_assert(static_cast<int>(ValueKind::kObject) ==
                  static_cast<int>(fieldpath::Kind::kObject) + 1 &&
              static_cast<int>(ValueKind::kNull) == static_cast<int>(fieldpath::Kind::kNull) + 1);

std::string_view ValueKindName(ValueKind kind) {
  if (kind == ValueKind::kNone) return {};
  return fieldpath::KindName(static_cast<fieldpath::Kind>(static_cast<int>(kind) - 1));
}

std::string_view HeaderKindName(HeaderKind kind) {
  static constexpr std::array<std::string_view, 4> kNames = {"added", "removed", "changed", "same"};
  return kNames[static_cast<std::size_t>(kind)];
}

l10n::Result<Result> Exchanges(const base::Context& ctx, const Side& a, const Side& b) {
  auto text = CompareText(ctx, a.body, a.binary, b.body, b.binary);
  if (!text) return std::unexpected(text.error());
  Result result;
  result.text = std::move(*text);
  result.headers = CompareHeaders(a.status, a.headers, b.status, b.headers);
  result.cut = a.partial || b.partial;
  result.truncated = a.truncated || b.truncated;
  result.partial = result.cut || result.truncated;
  result.same = !result.partial && result.text.same && result.headers.changes == 0;
  return result;
}

Origin CompareOrigin(std::string_view host_a, std::string_view server_a, std::string_view host_b,
                     std::string_view server_b) {
  Origin origin;
  origin.host_differs = !base::utf8::EqualFold(host_a, host_b);
  origin.server_differs = !server_a.empty() && !server_b.empty() && server_a != server_b;
  return origin;
}

}  // namespace dravo::diff
