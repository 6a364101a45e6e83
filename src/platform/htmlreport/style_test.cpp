/*
 * Reads the style sheet as plain text and checks the declared colours, the print rule and the
 * absence of anything that loads a resource. The sheet is cut at its dark media query, and each
 * token is looked up in both parts. No CSS parser is involved, so the tests also depend on the
 * sheet's order, spacing and spelling.
 */
#include "platform/htmlreport/style.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::htmlreport {
namespace {

// The value a custom property gets in a block of the sheet.
std::string ValueIn(std::string_view block, std::string_view name) {
  // The colon ends the match, so "status-success" does not find "status-success-soft", nor a use
  // inside var().
  std::string needle = "--ruvel-" + std::string(name) + ":";
  auto at = block.find(needle);
  // An empty result means the block does not declare the property, which the font checks below
  // rely on.
  if (at == std::string_view::npos) return {};
  auto start = block.find_first_not_of(' ', at + needle.size());
  return std::string(block.substr(start, block.find(';', start) - start));
}

TEST(Style, DeclaresEveryColourTokenForLightAndDarkScreens) {
  std::string_view css = Style();
  // Everything before this query counts as light, so the light tokens must be declared ahead of
  // it.
  auto dark_at = css.find("@media screen and (prefers-color-scheme: dark)");
  // Stops here when the query is absent, since substr would throw on that position.
  ASSERT_NE(dark_at, std::string_view::npos);
  std::string_view light = css.substr(0, dark_at);
  // The block ends at the first closing brace that stands alone at the start of a line, so the
  // braces of inner rules must be indented.
  std::string_view dark = css.substr(dark_at, css.find("\n}\n", dark_at) - dark_at);

  struct Token {
    std::string_view name, light, dark;
  };
  // Values are compared as strings: "#fff" and "#ffffff" are the same colour but would not match.
  const Token tokens[] = {
      {"surface-canvas", "#fbf8f2", "#171a1b"},
      {"surface-raised", "#fff", "#282828"},
      {"surface-sunken", "#f4efe4", "#141617"},
      {"border-subtle", "rgb(60 56 54 / 8%)", "rgb(235 219 178 / 8%)"},
      {"border-default", "#e9e1d2", "#3c3836"},
      {"border-strong", "#d5c9b3", "#504945"},
      {"text-primary", "#282828", "#ebdbb2"},
      {"text-secondary", "#504945", "#d5c4a1"},
      {"text-tertiary", "#7c6f64", "#a89984"},
      {"text-accent", "#c0001a", "#ff9288"},
      {"status-success", "#6e6a0d", "#b8bb26"},
      {"status-success-soft", "#eff0d9", "rgb(184 187 38 / 15%)"},
      {"status-warning", "#945d06", "#fabd2f"},
      {"status-warning-soft", "#f9eeda", "rgb(250 189 47 / 15%)"},
      {"status-danger", "#9d0006", "#fb4934"},
      {"status-danger-soft", "#fbe6e6", "rgb(251 73 52 / 17%)"},
      {"syntax-key", "#076678", "#83a598"},
      {"syntax-string", "#6e6a0d", "#b8bb26"},
      {"syntax-number", "#8f3f71", "#d3869b"},
      {"syntax-boolean", "#af3a03", "#fe8019"},
      {"syntax-null", "#928374", "#928374"},
      {"syntax-punctuation", "#7c6f64", "#a89984"},
      {"syntax-variable", "#af3a03", "#fe8019"},
      {"method-get", "#6e6a0d", "#b8bb26"},
      {"method-post", "#076678", "#83a598"},
      {"method-put", "#945d06", "#fabd2f"},
      {"method-patch", "#8f3f71", "#d3869b"},
      {"method-delete", "#9d0006", "#fb4934"},
      {"method-head", "#427b58", "#8ec07c"},
  };
  for (const auto& t : tokens) {
    // A token missing from either part gives an empty value and fails, with its name in the
    // message.
    EXPECT_EQ(ValueIn(light, t.name), t.light) << t.name;
    EXPECT_EQ(ValueIn(dark, t.name), t.dark) << t.name;
  }
  // Fonts are declared once, for both schemes.
  EXPECT_NE(ValueIn(light, "font-mono"), "");
  EXPECT_EQ(ValueIn(dark, "font-mono"), "");
  // Printing never takes the dark block and sets a white page.
  EXPECT_NE(css.find("@media print {\n  html, body { background: #fff; }"), std::string_view::npos);
  // Nothing is loaded from anywhere.
  EXPECT_EQ(css.find("url("), std::string_view::npos);
  // Together with url(), this is how a sheet pulls in other files, which the page's content policy
  // would block.
  EXPECT_EQ(css.find("@import"), std::string_view::npos);
}

}  // namespace
}  // namespace dravo::htmlreport
