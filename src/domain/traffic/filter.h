#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "domain/traffic/vocabulary.h"
#include "l10n/error.h"

namespace dravo::traffic {

struct Summary;

// The valid bookmarks in display order, the empty one (none) first.
const std::vector<Bookmark>& BookmarkValues();
// The marks in display order.
const std::vector<Mark>& MarkValues();

// Bookmark colours to show. The zero value filters nothing; `any` never comes with colours.
struct BookmarkFilter {
  bool any = false;
  std::vector<Bookmark> colors{};  // without repeats

  bool Matches(const Bookmark& bookmark) const;
  friend bool operator==(const BookmarkFilter&, const BookmarkFilter&) = default;
};

// Marks to show only and marks to hide; no mark stands in both, empty lists filter nothing.
struct MarkFilter {
  std::vector<Mark> only{};
  std::vector<Mark> hide{};

  bool Matches(const Summary& row) const;
  friend bool operator==(const MarkFilter&, const MarkFilter&) = default;
};

// One of the six colours, or empty to clear a bookmark; exact and case-sensitive.
l10n::Result<Bookmark> ParseBookmark(std::string_view text);
// "any" alone, or colours (repeats skipped, first-seen order).
l10n::Result<BookmarkFilter> ParseBookmarkFilter(std::span<const std::string> values);
l10n::Result<MarkFilter> ParseMarkFilter(std::span<const std::string> only,
                                         std::span<const std::string> hide);

// A traffic list query.
struct Filter {
  Origin origin{};  // empty: every origin
  std::string search{};
  std::vector<std::string> methods{};
  std::vector<StatusClass> status_classes{};
  std::string host{};
  std::string path{};
  std::string path_template{};
  bool path_exact = false;
  int status_code = 0;
  bool server_only = false;
  MarkFilter marks{};
  std::string chain_run{};
  BookmarkFilter bookmarks{};
  std::int64_t after_sequence = 0;
  std::int64_t through_sequence = 0;
  std::int64_t before_sequence = 0;
  int limit = 0;

  friend bool operator==(const Filter&, const Filter&) = default;
};

}  // namespace dravo::traffic
