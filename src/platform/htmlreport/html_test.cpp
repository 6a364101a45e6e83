#include "platform/htmlreport/html.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"
#include "platform/htmlreport/markup.h"

namespace dravo::htmlreport {
namespace {

TEST(Html, JoinEscapesOnlyTheSeparatorAndCodeListEscapesEachText) {
  EXPECT_EQ(Join({Html::Trusted("a<b"), Html::Trusted("c")}, " & ").str(), "a<b &amp; c");
  EXPECT_EQ(Join({Html::Trusted("<i>x</i>")}, ", ").str(), "<i>x</i>");
  EXPECT_EQ(Join({}, ", ").str(), "");
  EXPECT_EQ(CodeList({"x<y", "z"}).str(), "<code>x&lt;y</code>, <code>z</code>");
  EXPECT_EQ(CodeList({}).str(), "");
  EXPECT_EQ(Text("\"it's\" & <b>").str(), "&#34;it&#39;s&#34; &amp; &lt;b&gt;");
}

TEST(Html, RichEscapesTheMessageAndItsArgumentsButNotTheCodes) {
  std::string previous = l10n::Set("en");
  // "{month} {day}, {year}": month as a plain argument, day as a code snippet.
  Html html = Rich("platform.htmlreport.day-year", {{"month", "1 < 2"}, {"year", "<i>"}},
                   {{"day", Code("api")}});
  EXPECT_EQ(html.str(), "1 &lt; 2 <code>api</code>, &lt;i&gt;");

  // A code replaces an argument of the same name; in Russian the order of places follows.
  Html ru = RichIn("ru", "platform.htmlreport.day-year", {{"day", "<script>"}, {"year", "2026"}},
                   {{"day", Code("<b>7</b>")}, {"month", Html::Trusted("<b>мая</b>")}});
  EXPECT_EQ(ru.str(), "<code>&lt;b&gt;7&lt;/b&gt;</code> <b>мая</b> 2026");

  // Data inside one snippet that looks like another code's marker stays as it is.
  Html nested = Rich("platform.htmlreport.day", {},
                     {{"month", Code("\x01"
                                     "day\x01")},
                      {"day", Code("1")}});
  EXPECT_EQ(nested.str(),
            "<code>\x01"
            "day\x01</code> <code>1</code>");

  // An unknown key is shown as itself, escaped.
  EXPECT_EQ(Rich("no.such<key>").str(), "no.such&lt;key&gt;");
  l10n::Set(previous);
}

TEST(Markup, EscapesTextAttributesAndClassLists) {
  Markup m;
  m.Open("div", {{"class", Classes({"dl", "", "x\"><script>"})}, {"title", "a'b<c>"}})
      .Text("<script>alert(1)</script>")
      .Raw(Code("<b>"))
      .Close("div")
      .Open("p", {{"class", Classes({"", ""})}})
      .Close("p");
  EXPECT_EQ(m.str(),
            "<div class=\"dl x&#34;&gt;&lt;script&gt;\" title=\"a&#39;b&lt;c&gt;\">"
            "&lt;script&gt;alert(1)&lt;/script&gt;<code>&lt;b&gt;</code></div><p></p>");
}

}  // namespace
}  // namespace dravo::htmlreport
