#include "domain/traffic/filter.h"

#include <algorithm>

#include "domain/traffic/errors.h"
#include "domain/traffic/summary.h"

namespace dravo::traffic {
namespace {

template <class T>
bool Contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

l10n::Result<std::vector<Mark>> ParseMarks(std::span<const std::string> values) {
  std::vector<Mark> marks;
  for (const auto& value : values) {
    Mark mark(value);
    if (!Contains(MarkValues(), mark)) return std::unexpected(kUnknownMark);
    if (!Contains(marks, mark)) marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace

const std::vector<Bookmark>& BookmarkValues() {
  static const std::vector<Bookmark> kValues{
      Bookmark(""),      Bookmark("red"),  Bookmark("orange"), Bookmark("amber"),
      Bookmark("green"), Bookmark("blue"), Bookmark("violet")};
  return kValues;
}

const std::vector<Mark>& MarkValues() {
  static const std::vector<Mark> kValues{Mark("mock"), Mark("chaos"), Mark("drift"),
                                         Mark("embedded-json")};
  return kValues;
}

l10n::Result<Bookmark> ParseBookmark(std::string_view text) {
  Bookmark bookmark(text);
  if (!Contains(BookmarkValues(), bookmark)) return std::unexpected(kUnknownBookmark);
  return bookmark;
}

l10n::Result<BookmarkFilter> ParseBookmarkFilter(std::span<const std::string> values) {
  BookmarkFilter filter;
  if (std::find(values.begin(), values.end(), "any") != values.end()) {
    if (!std::all_of(values.begin(), values.end(), [](const auto& v) { return v == "any"; })) {
      return std::unexpected(kBookmarkFilterMixed);
    }
    filter.any = true;
    return filter;
  }
  for (const auto& value : values) {
    Bookmark color(value);
    if (color.empty() || !Contains(BookmarkValues(), color)) {
      return std::unexpected(kUnknownBookmark);
    }
    if (!Contains(filter.colors, color)) filter.colors.push_back(std::move(color));
  }
  return filter;
}

bool BookmarkFilter::Matches(const Bookmark& bookmark) const {
  if (any) return !bookmark.empty();
  if (colors.empty()) return true;
  return Contains(colors, bookmark);
}

l10n::Result<MarkFilter> ParseMarkFilter(std::span<const std::string> only,
                                         std::span<const std::string> hide) {
  auto parsed_only = ParseMarks(only);
  if (!parsed_only) return std::unexpected(parsed_only.error());
  auto parsed_hide = ParseMarks(hide);
  if (!parsed_hide) return std::unexpected(parsed_hide.error());
  for (const auto& mark : *parsed_only) {
    if (Contains(*parsed_hide, mark)) return std::unexpected(kMarkFilterOverlap);
  }
  return MarkFilter{std::move(*parsed_only), std::move(*parsed_hide)};
}

bool MarkFilter::Matches(const Summary& row) const {
  auto carries = [&row](const Mark& mark) { return row.HasMark(mark); };
  if (!only.empty() && std::none_of(only.begin(), only.end(), carries)) return false;
  return std::none_of(hide.begin(), hide.end(), carries);
}

}  // namespace dravo::traffic
