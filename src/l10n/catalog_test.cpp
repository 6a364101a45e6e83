#include "l10n/catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "embedded/dravo_resources_l10n.h"
#include "l10n/lang.h"
#include "l10n/message.h"

namespace dravo::l10n {
namespace {

std::string_view Shipped(std::string_view name) {
  for (const auto& f : dravo::resources::l10n::Files()) {
    if (f.name == name) return f.data;
  }
  return {};
}

TEST(CatalogTest, ShippedCataloguesAgreeAndParse) {
  auto en = ParseCatalog(Shipped("en.json"));
  auto ru = ParseCatalog(Shipped("ru.json"));
  ASSERT_TRUE(en.has_value()) << en.error();
  ASSERT_TRUE(ru.has_value()) << ru.error();
  std::set<std::string> en_keys, ru_keys;
  for (const auto& [k, text] : en->messages) {
    en_keys.insert(k);
    auto m = Parse(text);
    EXPECT_TRUE(m.has_value()) << k << ": " << m.error();
    EXPECT_TRUE(en->descriptions.contains(k)) << "no description for " << k;
  }
  for (const auto& [k, text] : ru->messages) {
    ru_keys.insert(k);
    auto m = Parse(text);
    EXPECT_TRUE(m.has_value()) << k << ": " << m.error();
  }
  EXPECT_EQ(en_keys, ru_keys);
  EXPECT_TRUE(ru->descriptions.empty());
}

TEST(CatalogTest, ParseCatalogErrors) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"", "catalog must be a JSON object"},
      {"[]", "catalog must be a JSON object"},
      {R"({"a.b": "x", "a.b": "y"})", "key \"a.b\" is repeated"},
      {R"({"a.b": 1})", "a.b: value must be a string"},
      {R"({"a.b": "x", "@a.b": {"description": "d", "x": 1}})", "@a.b: json: unknown field \"x\""},
      {R"({"a.b": "x"} {})", "unexpected data after the catalog object"},
  };
  for (const auto& c : cases) {
    auto r = ParseCatalog(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.bytes;
    EXPECT_EQ(r.error(), c.error) << c.bytes;
  }
  auto ok = ParseCatalog(R"({"a.b": "x", "@a.b": {"description": "note"}}  )"
                         "\n");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->messages.at("a.b"), "x");
  EXPECT_EQ(ok->descriptions.at("a.b"), "note");
}

TEST(CatalogTest, LookupAndFallback) {
  Catalog c = Catalog::Compile([](std::string_view name) -> std::string_view {
    if (name == "en.json") {
      return R"({"t.bad": "fine {n}", "t.only-en": "english {n}", "t.en-bad": "broken {n", "t.count": "{n, plural, one {# item} other {# items}}"})";
    }
    if (name == "ru.json")
      return R"({"t.bad": "сломано {n", "t.count": "{n, plural, one {# штука} few {# штуки} many {# штук} other {# штуки}}"})";
    return {};
  });
  EXPECT_EQ(c.Translate("ru", "t.bad", {{"n", 1}}), "сломано {n");
  EXPECT_EQ(c.Translate("ru", "t.only-en", {{"n", 1000}}), "english 1,000");
  EXPECT_EQ(c.Translate("ru", "t.count", {{"n", 5}}), "5 штук");
  EXPECT_EQ(c.Translate("de", "t.count", {{"n", 1}}), "1 item");
  EXPECT_EQ(c.Translate("en", "t.missing", {}), "t.missing");
  EXPECT_EQ(c.Translate("ru", "t.en-bad", {{"n", 1}}), "broken {n");
  // Whether a key is known does not depend on whether its English text parsed.
  for (const char* key : {"t.only-en", "t.count", "t.en-bad"}) EXPECT_TRUE(c.Has(key)) << key;
  EXPECT_FALSE(c.Has("t.missing"));
  EXPECT_FALSE(c.Has("t.bad.")) << "only whole keys";
}

TEST(CatalogTest, ALanguageIsReadWhenFirstNeededAndOnce) {
  std::mutex mu;
  std::map<std::string, int, std::less<>> reads;
  Catalog c = Catalog::Compile([&](std::string_view name) -> std::string_view {
    std::lock_guard lock(mu);
    ++reads[std::string(name)];
    return name == "en.json" ? R"({"t.n": "{n} left"})" : R"({"t.n": "осталось {n}"})";
  });
  EXPECT_TRUE(reads.empty());
  EXPECT_EQ(c.Translate("en", "t.n", {{"n", 2}}), "2 left");
  EXPECT_EQ(reads, (std::map<std::string, int, std::less<>>{{"en.json", 1}}));
  std::vector<std::jthread> readers;
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] { right += c.Translate("ru", "t.n", {{"n", 3}}) == "осталось 3"; });
  }
  readers.clear();
  EXPECT_EQ(right.load(), 8);
  EXPECT_EQ(reads, (std::map<std::string, int, std::less<>>{{"en.json", 1}, {"ru.json", 1}}));
}

TEST(LangTest, MatchAndCurrent) {
  for (const char* s : {"ru_RU.UTF-8", "RU", "ru-RU", " ru "}) EXPECT_EQ(Match(s), "ru") << s;
  for (const char* s : {"de-DE", "C", ""}) EXPECT_EQ(Match(s), "en") << s;
  EXPECT_EQ(Set("ru_RU"), "ru");
  EXPECT_EQ(Current(), "ru");
  EXPECT_EQ(InLang("", "platform.safefs.error.not-folder"), "это не папка");
  EXPECT_EQ(InLang("de", "platform.safefs.error.not-folder"), "this isn’t a folder");
  EXPECT_EQ(In("de", "platform.safefs.error.not-folder"), "this isn’t a folder");
  EXPECT_EQ(Set("en"), "en");
  EXPECT_EQ(T("platform.safefs.error.create", {{"file", "a.json"}}), "couldn’t create a.json");
  EXPECT_TRUE(Supported("ru"));
  EXPECT_FALSE(Supported("RU"));
}

}  // namespace
}  // namespace dravo::l10n
