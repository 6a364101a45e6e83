/*
 * Checks the rows made from an excerpt: classes and types of values, gap notes, closing notes and
 * their language. The first test outlines a real JSON body and the second builds an excerpt by
 * hand. Both save the current language and put it back at the end, because it is shared with other
 * tests.
 */
#include "platform/htmlreport/excerpt.h"

#include <gtest/gtest.h>

#include "domain/contract/path.h"
#include "l10n/lang.h"
#include "platform/htmlreport/formatter.h"

namespace dravo::htmlreport {
namespace {

TEST(ExcerptLines, ValuesGapsAndTheEndOfACutBody) {
  const std::string previous = l10n::Current();
  l10n::Set("en");
  std::string body = R"({"a":1,"b":null,"c":"x","d":true,"e":[)";
  // Adds 40 zeros, and the next line a last one: a long run with no marked path, which the outline
  // folds into a gap.
  for (int i = 0; i < 40; ++i) body += "0,";
  body += R"(0],"f":{"g":2}})";
  auto excerpt = contract::Outline(body, contract::MarkedPaths({"a", "b", "c", "d", "f.g"}));
  ASSERT_TRUE(excerpt);
  // Set by hand, since the body itself is complete JSON.
  excerpt->cut = true;
  std::vector<Line> lines = ExcerptLines(*excerpt);
  ASSERT_GE(lines.size(), 4u);

  // Index 1 holds line number 2, as numbering starts at one. Comparing the whole Line also shows
  // that an ordinary row has an empty gap.
  EXPECT_EQ(lines[1], (Line{.number = 2,
                            .indent = "  ",
                            .key = "\"a\"",
                            .value = "1",
                            .class_name = "n",
                            .type = "number",
                            .comma = true,
                            .marked = true,
                            .gap = ""}));
  EXPECT_EQ(lines[2].class_name, "z");
  EXPECT_EQ(lines[3].class_name, "s");
  EXPECT_EQ(lines[4].class_name, "l");
  // Looks for the gap note anywhere, so the test does not depend on how many lines are kept around
  // marked ones.
  bool gap = false;
  for (const auto& line : lines) {
    if (line.gap.ends_with("unchanged lines")) gap = true;
    if (!line.gap.empty()) {
      EXPECT_EQ(line.number, 0);
    }
  }
  EXPECT_TRUE(gap);
  EXPECT_EQ(lines.back().gap, "The body ends here: it was recorded or read only in part.");

  contract::Excerpt more;
  // An excerpt with no lines still gives its closing note, here in the singular.
  more.more = 1;
  EXPECT_EQ(ExcerptLines(more), (std::vector<Line>{Line{.gap = "1 more line not shown"}}));
  l10n::Set(previous);
}

// A report in another language than the program's writes its notes in the report's language.
TEST(ExcerptLines, FollowTheFormattersLanguage) {
  const std::string previous = l10n::Current();
  l10n::Set("en");
  contract::Excerpt excerpt;
  contract::ExcerptLine gap;
  gap.gap = 5;
  excerpt.lines.push_back(gap);
  excerpt.more = 3;
  // The program stays in English while the formatter is Russian. The counts 5 and 3 take different
  // Russian plural forms, so the plural rule must follow the formatter's language as well.
  Formatter ru = NewFormatterIn("ru", ZonedTime{});
  EXPECT_EQ(ru.ExcerptLines(excerpt), (std::vector<Line>{Line{.gap = "5 строк без изменений"},
                                                         Line{.gap = "ещё 3 строки не показаны"}}));
  l10n::Set(previous);
}

}  // namespace
}  // namespace dravo::htmlreport
