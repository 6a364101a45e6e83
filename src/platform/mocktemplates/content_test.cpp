// The limits of the built-in templates as written in resources/mocktemplates: sizes, paths,
// delays, error variants, both languages alike, and links in bodies that the server answers.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "base/strings.h"
#include "base/utf8.h"
#include "platform/mocktemplates/catalog.h"
#include "testing/files.h"

namespace dravo::mocktemplates {
namespace {

namespace fs = std::filesystem;

// Without DRAVO_SOURCE_DIR the path is relative, so the test then has to run from the directory
// that holds resources.
fs::path TemplatesRoot() {
  const char* source = std::getenv("DRAVO_SOURCE_DIR");
  return fs::path(source ? source : ".") / "resources" / "mocktemplates" / "templates";
}

// One code point from U+0400 to U+04FF is enough, so a Russian text may mix in Latin words.
bool HasCyrillic(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, pos, size);
    if (rune >= 0x0400 && rune <= 0x04FF) return true;
    // Where Decode reports a size of 0 the scan still moves one byte on; otherwise it would stay
    // at the same position forever.
    pos += size ? size : 1;
  }
  return false;
}

// Separators plus one, so an empty text counts as one paragraph. The search resumes after both
// newlines: three in a row add one paragraph, four add two.
int Paragraphs(std::string_view text) {
  int count = 1;
  for (std::size_t at = text.find("\n\n"); at != std::string_view::npos;
       at = text.find("\n\n", at + 2)) {
    ++count;
  }
  return count;
}

TEST(TemplateContentTest, EveryLanguageFolderKeepsTheLimits) {
  Loaded loaded = Load(std::make_shared<vault::DiskTree>(TemplatesRoot()));
  ASSERT_FALSE(loaded.error) << loaded.error->Message();
  auto english = loaded.catalog.List("en");
  ASSERT_EQ(english.size(), 8u);

  // The captured path begins at the slash and ends before a quote, ?, # or white space:
  // {{baseUrl}}/api/v1/users?page=2 yields /api/v1/users. A bare {{baseUrl}} with no slash does
  // not match.
  static const re2::RE2 kLink(R"(\{\{baseUrl\}\}(/[^"?#\s]*))");
  for (const auto& base : english) {
    // What both languages must share: method, path, status and switch of every endpoint.
    std::multiset<std::tuple<std::string, std::string, int, bool>> shapes[2];
    int index = 0;
    for (std::string language : {"en", "ru"}) {
      SCOPED_TRACE(base.id + "/" + language);
      auto t = loaded.catalog.Get(base.id, language);
      ASSERT_TRUE(t);
      ASSERT_EQ(t->language, language);
      EXPECT_EQ(t->tags.size(), 6u);
      int paragraphs = Paragraphs(t->description);
      EXPECT_GE(paragraphs, 4);
      EXPECT_LE(paragraphs, 6);

      fs::path folder = TemplatesRoot() / base.id / "server" / language;
      std::uintmax_t total = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        total += entry.file_size();
        EXPECT_LT(entry.file_size(), 10000u) << entry.path();
      }
      EXPECT_GE(total, 22000u);
      EXPECT_LE(total, 59000u);

      // Endpoint folders are named in the template's own language, so the folder of error variants
      // is found by its translated name.
      const std::string errors = language == "en" ? "Errors" : "Ошибки";
      int svgs = 0, disabled_errors = 0;
      std::set<std::pair<std::string, std::string>> enabled_routes;
      // A pass of its own, because a disabled variant may be listed before the enabled endpoint
      // whose route it shares.
      for (const auto& e : t->endpoints) {
        if (e.enabled) enabled_routes.insert({e.match.method, e.match.path});
      }
      for (const auto& e : t->endpoints) {
        SCOPED_TRACE(e.folder + "/" + e.name);
        // A multiset keeps repeats: two variants with the same four values in one language and one
        // in the other still differ. Names stay out, since they are translated.
        shapes[index].insert({e.match.method, e.match.path, e.response.status, e.enabled});
        EXPECT_LE(e.response.delay_ms, 350);
        EXPECT_TRUE(e.match.conditions.empty());
        EXPECT_TRUE(e.match.path.starts_with("/api/v1/") || e.match.path.starts_with("/media/"));
        if (language == "ru") {
          EXPECT_TRUE(HasCyrillic(e.name) || HasCyrillic(e.description));
        }
        if (e.response.body_file.ends_with(".svg")) {
          ++svgs;
          EXPECT_TRUE(e.match.path.starts_with("/media/"));
        }
        if (!e.enabled) {
          // A variant answers in place of a main endpoint of the same route.
          EXPECT_TRUE(enabled_routes.contains({e.match.method, e.match.path}));
        }
        if (!e.enabled && e.folder == errors) {
          ++disabled_errors;
          std::set<int> allowed = {401, 409, 422};
          if (base.id == "auth") allowed.insert(429);
          EXPECT_TRUE(allowed.contains(e.response.status)) << e.response.status;
        }
        if (e.response.body_file.empty()) continue;
        std::string body = testing::ReadFile(folder / e.folder / e.response.body_file);
        ASSERT_FALSE(body.empty());
        // Every absolute link leads to something the server answers.
        re2::StringPiece rest(body);
        std::string path;
        // Each match moves rest forward past it, so the loop visits the links in order and ends
        // when none is left.
        while (re2::RE2::FindAndConsume(&rest, kLink, &path)) {
          if (path.starts_with("/api/v1/problems/")) continue;  // problem types name, not lead
          bool answered = false;
          for (const auto& other : t->endpoints) {
            // For a GET the endpoint must also succeed, with a status below 400; an enabled POST
            // or DELETE counts whatever its status.
            if (other.enabled && other.match.Covers("GET", "", path) &&
                other.response.status < 400) {
              answered = true;
            }
            if (other.enabled && other.match.Covers("POST", "", path)) answered = true;
            if (other.enabled && other.match.Covers("DELETE", "", path)) answered = true;
          }
          EXPECT_TRUE(answered) << e.response.body_file << " links to " << path;
        }
      }
      EXPECT_GE(svgs, 1);
      EXPECT_LE(svgs, 2);
      EXPECT_GE(disabled_errors, 3);
      EXPECT_LE(disabled_errors, 7);
      ++index;
    }
    // Index 0 holds the English set and 1 the Russian, so they are compared only after both
    // passes.
    EXPECT_EQ(shapes[0], shapes[1]) << base.id << ": the languages differ";
  }
}

}  // namespace
}  // namespace dravo::mocktemplates
