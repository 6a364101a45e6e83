#include "domain/traffic/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/traffic/errors.h"
#include "domain/traffic/summary.h"

namespace dravo::traffic {
namespace {

using Texts = std::vector<std::string>;

TEST(FilterTest, ParseBookmark) {
  EXPECT_EQ(*ParseBookmark("violet"), kBookmarkViolet);
  EXPECT_EQ(*ParseBookmark(""), kBookmarkNone);
  for (std::string bad : {"Red", " red", "purple", "any"}) {
    auto got = ParseBookmark(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_TRUE(got.error().Is(kUnknownBookmark));
  }
  EXPECT_EQ(BookmarkValues().size(), 7u);
  EXPECT_TRUE(BookmarkValues().front().empty());
}

TEST(FilterTest, BookmarkFilters) {
  struct Case {
    Texts values;
    const l10n::Error* error;
    BookmarkFilter want;
  } cases[] = {
      {{}, nullptr, {}},
      {{"any", "any"}, nullptr, {.any = true}},
      {{"any", "red"}, &kBookmarkFilterMixed, {}},
      {{"red", "any"}, &kBookmarkFilterMixed, {}},
      {{"red", "purple"}, &kUnknownBookmark, {}},
      {{"Red"}, &kUnknownBookmark, {}},
      {{""}, &kUnknownBookmark, {}},
      {{"blue", "red", "blue"}, nullptr, {.colors = {kBookmarkBlue, kBookmarkRed}}},
  };
  for (const auto& c : cases) {
    auto got = ParseBookmarkFilter(c.values);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(*c.error)) << got.error().Message();
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }

  BookmarkFilter all = *ParseBookmarkFilter(Texts{});
  EXPECT_TRUE(all.Matches(kBookmarkNone));
  EXPECT_TRUE(all.Matches(kBookmarkGreen));
  BookmarkFilter any{.any = true};
  EXPECT_FALSE(any.Matches(kBookmarkNone));
  EXPECT_TRUE(any.Matches(kBookmarkAmber));
  BookmarkFilter some{.colors = {kBookmarkBlue, kBookmarkRed}};
  EXPECT_TRUE(some.Matches(kBookmarkRed));
  EXPECT_FALSE(some.Matches(kBookmarkGreen));
  EXPECT_FALSE(some.Matches(kBookmarkNone));
}

TEST(FilterTest, MarkFilters) {
  auto overlap = ParseMarkFilter(Texts{"chaos"}, Texts{"mock", "chaos"});
  ASSERT_FALSE(overlap);
  EXPECT_TRUE(overlap.error().Is(kMarkFilterOverlap));
  auto unknown = ParseMarkFilter(Texts{}, Texts{"json"});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().Is(kUnknownMark));
  EXPECT_FALSE(ParseMarkFilter(Texts{"Mock"}, Texts{}));
  auto once = ParseMarkFilter(Texts{"mock", "mock", "embedded-json"}, Texts{});
  ASSERT_TRUE(once);
  EXPECT_EQ(once->only, (std::vector<Mark>{kMarkMock, kMarkEmbeddedJSON}));

  Summary row;
  row.mock.id = "m1";
  row.drift.count = 2;
  EXPECT_TRUE(row.HasMark(kMarkMock));
  EXPECT_TRUE(row.HasMark(kMarkDrift));
  EXPECT_FALSE(row.HasMark(kMarkChaos));
  EXPECT_FALSE(row.HasMark(kMarkEmbeddedJSON));
  EXPECT_FALSE(row.HasMark(Mark("other")));

  struct Case {
    Texts only, hide;
    bool want;
  } cases[] = {
      {{}, {}, true},
      {{"drift"}, {}, true},
      {{"drift"}, {"mock"}, false},
      {{"chaos"}, {}, false},
      {{"chaos", "mock"}, {}, true},
      {{}, {"embedded-json"}, true},
      {{}, {"chaos", "drift"}, false},
  };
  for (const auto& c : cases) {
    auto filter = ParseMarkFilter(c.only, c.hide);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->Matches(row), c.want);
  }
  row.chaos.rule_id = "r";
  row.embedded_json.total = 1;
  EXPECT_TRUE(ParseMarkFilter(Texts{"chaos"}, Texts{})->Matches(row));
  EXPECT_FALSE(ParseMarkFilter(Texts{}, Texts{"embedded-json"})->Matches(row));
}

}  // namespace
}  // namespace dravo::traffic
