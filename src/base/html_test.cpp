#include "base/html.h"

#include <gtest/gtest.h>

namespace dravo::base {
namespace {

TEST(EscapeHtml, ReplacesOnlyTheMarkupCharactersAndNul) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ünïcode", "plain ünïcode"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & \"b\"", "a &amp; &#34;b&#34;"},
      {"&amp;", "&amp;amp;"},
      {std::string_view("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dravo::base
