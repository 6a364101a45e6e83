#include "domain/apiclient/importing/draft.h"

#include <gtest/gtest.h>

#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {
namespace {

apiclient::Request Req(std::string name, std::string method) {
  apiclient::Request r;
  r.name = std::move(name);
  r.method = std::move(method);
  return r;
}

TEST(WarningsTest, CountsAndKeepsTwentyDistinctItems) {
  Warnings w;
  for (int i = 0; i < 25; ++i) w.Add("scripts", "item " + std::to_string(i));
  w.Add("tests", "a");
  w.Add("tests", "a");
  w.Add("noBaseUrl");
  ASSERT_EQ(w.list().size(), 3u);
  EXPECT_EQ(w.list()[0].count, 25);
  ASSERT_EQ(w.list()[0].items.size(), 20u);
  EXPECT_EQ(w.list()[0].items[19], "item 19");
  EXPECT_EQ(w.list()[1].count, 2);
  EXPECT_EQ(w.list()[1].items, std::vector<std::string>{"a"});
  EXPECT_EQ(w.list()[2].count, 1);
  EXPECT_TRUE(w.list()[2].items.empty());
}

TEST(DraftTest, WithoutInvalidDropsAndLabelsRequests) {
  Draft d;
  d.format = "collection";
  d.version = "2.1";
  d.root.name = "Root";
  d.root.requests = {Req("ok", "get"), Req("users", "PROPFIND"), Req("propfind all", "propfind")};
  Folder empty_after;
  empty_after.name = "F";
  empty_after.requests = {Req("", "BREW"), Req(" ", "")};
  d.root.folders = {empty_after};
  d.warnings = {{"invalidRequest", 1, {"earlier"}}, {"scripts", 1, {}}};
  Draft out = WithoutInvalid(d);
  ASSERT_EQ(out.root.requests.size(), 1u);
  // A kept request stays as the importer made it.
  EXPECT_EQ(out.root.requests[0].method, "get");
  ASSERT_EQ(out.root.folders.size(), 1u);
  EXPECT_TRUE(out.root.folders[0].requests.empty());
  EXPECT_EQ(Count(out.root).folders, 1u);
  ASSERT_EQ(out.warnings.size(), 2u);
  EXPECT_EQ(out.warnings[0].count, 5);
  EXPECT_EQ(out.warnings[0].items,
            (std::vector<std::string>{"earlier", "PROPFIND users", "propfind all", "BREW"}));
  EXPECT_EQ(out.warnings[1].code, "scripts");
  EXPECT_EQ(d.warnings[0].count, 1);
}

TEST(DraftTest, CheckLimits) {
  Draft d;
  EXPECT_TRUE(Check(d).error().Is(kNoRequests));
  Folder f;
  for (int i = 0; i < 2000; ++i) f.requests.push_back(Req("r", "GET"));
  d.root.folders.push_back(f);
  EXPECT_TRUE(Check(d).has_value());
  d.root.requests.push_back(Req("one more", "GET"));
  auto e = Check(d);
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(e.error().Is(kTooManyRequests));
  EXPECT_EQ(e.error().Message(), "the document has too many requests: 2,001, the limit is 2,000");
}

TEST(DraftTest, Names) {
  EXPECT_EQ(Name(" \t\n "), "Import");
  EXPECT_EQ(Name("  Pet   store\tAPI \n"), "Pet store API");
  std::string exact;
  for (int i = 0; i < 128; ++i) exact += "\u0436";
  EXPECT_EQ(Name(exact), exact);
  std::string cut = TruncateName(std::string(126, 'a') + " " + std::string(73, 'b'));
  EXPECT_EQ(cut, std::string(126, 'a') + "\u2026");
  EXPECT_EQ(TruncateName(std::string(200, 'x')), std::string(127, 'x') + "\u2026");
}

}  // namespace
}  // namespace dravo::importing
