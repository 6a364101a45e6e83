#include "domain/notes/search.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace dravo::notes {
namespace {

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(SearchTest, QueriesAreTrimmedLowerCasedAndBounded) {
  EXPECT_EQ(SearchQuery("  ЗаКаЗ \n"), "заказ");
  EXPECT_EQ(SearchQuery("Straße"), "straße");
  EXPECT_EQ(SearchQuery(" \t "), "");
  EXPECT_EQ(SearchQuery(Repeat("я", 200)), Repeat("я", 200));
  EXPECT_EQ(SearchQuery(Repeat("я", 201)), "");
}

TEST(SearchTest, SnippetsCountCharactersAndMarkCuts) {
  // A match 100 characters into a 300-character line: cut on both sides.
  const std::string line = std::string(100, 'a') + "deploy" + std::string(194, 'b');
  EXPECT_EQ(Snippet(line, 100, 6),
            "…" + std::string(60, 'a') + "deploy" + std::string(60, 'b') + "…");
  // The same in Cyrillic: 60 characters are 120 bytes, and no character is cut.
  const std::string wide = Repeat("ж", 100) + "заказ" + Repeat("щ", 195);
  const std::string snippet = Snippet(wide, 100, 5);
  EXPECT_EQ(snippet, "…" + Repeat("ж", 60) + "заказ" + Repeat("щ", 60) + "…");
  EXPECT_TRUE(base::utf8::Valid(snippet));

  struct Case {
    std::string line;
    std::size_t start, length;
    std::string want;
  } cases[] = {
      {"deploy now", 0, 6, "deploy now"},
      {"   padded deploy   ", 10, 6, "padded deploy"},
      {std::string(61, 'a') + "x", 61, 1, "…" + std::string(60, 'a') + "x"},
      {std::string(60, 'a') + "x", 60, 1, std::string(60, 'a') + "x"},
      {"x" + std::string(61, 'b'), 0, 1, "x" + std::string(60, 'b') + "…"},
      // White space at the cut is trimmed; the mark stays.
      {"a" + std::string(70, ' ') + "x", 71, 1, "…x"},
      {"short", 99, 3, "short"},  // positions past the end are clamped
  };
  for (const auto& c : cases) EXPECT_EQ(Snippet(c.line, c.start, c.length), c.want) << c.line;
}

TEST(SearchTest, HitsPerLineAtMostThree) {
  const auto hits = FindHits("Заказы\nnone\r\nмои заказы\r\nЗАКАЗ\nзаказ 4\n", "заказ");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].line, 1);
  EXPECT_EQ(hits[0].snippet, "Заказы");
  EXPECT_EQ(hits[1].line, 3);
  EXPECT_EQ(hits[1].snippet, "мои заказы");
  EXPECT_EQ(hits[2].line, 4);
  EXPECT_EQ(hits[2].snippet, "ЗАКАЗ");
  // Lower-casing changes byte lengths ("İ" is two bytes, "i" one): positions stay right.
  const auto turkish = FindHits(Repeat("İ", 70) + "key" + Repeat("İ", 70), "key");
  ASSERT_EQ(turkish.size(), 1u);
  EXPECT_EQ(turkish[0].snippet, "…" + Repeat("İ", 60) + "key" + Repeat("İ", 60) + "…");
  EXPECT_TRUE(FindHits("", "x").empty());
  EXPECT_TRUE(FindHits("x", "").empty());
}

TEST(SearchTest, NameMatchesFirstThenPath) {
  std::vector<SearchResult> results = {
      {.path = "b.md", .name = "b", .name_match = false, .hits = {}},
      {.path = "Z.md", .name = "Z", .name_match = true, .hits = {}},
      {.path = "a.md", .name = "a", .name_match = false, .hits = {}},
      {.path = "c/A.md", .name = "A", .name_match = true, .hits = {}}};
  SortResults(results);
  std::vector<std::string> paths;
  for (const auto& r : results) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"c/A.md", "Z.md", "a.md", "b.md"}));
}

}  // namespace
}  // namespace dravo::notes
