#include "legal/legal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "l10n/lang.h"

namespace dravo::legal {
namespace {

TEST(LegalTest, EveryComponentCarriesItsLicenceTexts) {
  auto components = ThirdPartyComponents();
  ASSERT_TRUE(components) << components.error().Message();
  ASSERT_FALSE(components->empty());
  EXPECT_EQ(components->front().name, "Boost (Asio, Beast, JSON, URL)");
  for (const auto& c : *components) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.license.empty());
    EXPECT_FALSE(c.usage.empty());
    ASSERT_FALSE(c.texts.empty());
    for (const auto& t : c.texts) {
      EXPECT_FALSE(t.file.empty());
      EXPECT_GT(t.text.size(), 100u) << t.file;
    }
  }
}

TEST(LegalTest, ADamagedDocumentIsAnError) {
  for (const char* document : {"", "{", R"({"components": {"name": "x"}})"}) {
    auto parsed = ParseComponents(document);
    ASSERT_FALSE(parsed) << document;
    EXPECT_EQ(parsed.error().Key(), "legal.error.notices");
  }
}

TEST(LegalTest, TheAgreementHasFourteenSectionsOneOfThemOnUserData) {
  const std::string text(LicenseAgreement());
  ASSERT_TRUE(text.starts_with("# ")) << text.substr(0, 80);
  std::istringstream lines(text);
  int sections = 0;
  bool data_section = false;
  // The consent dialog opens the agreement at the section its catalogue key names.
  const std::string data_title = l10n::In("ru", "statistics.terms.section");
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("## ")) continue;
    ++sections;
    EXPECT_TRUE(line.starts_with("## " + std::to_string(sections) + ". ")) << line;
    if (line.ends_with(". " + data_title)) data_section = true;
  }
  EXPECT_EQ(sections, 14);
  EXPECT_TRUE(data_section) << data_title;
}

}  // namespace
}  // namespace dravo::legal
