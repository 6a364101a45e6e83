/*
 * Checks placeholder resolution by comparing the resulting text and the list of missing names for
 * small sets of variables. The table runs without a dynamic source, so "$" names there can come
 * only from variables. The second test supplies a counting source, whose numbers show how often
 * and in which order it is asked.
 */
#include "domain/apiclient/resolver.h"

#include <gtest/gtest.h>

#include <atomic>

namespace dravo::apiclient {
namespace {

using Names = std::vector<std::string>;

// An enabled variable that is not secret; cases that need a disabled one spell out the whole
// initializer.
Variable On(std::string key, std::string value) {
  return {std::move(key), std::move(value), true, false};
}

// The text itself is depth 0 and each value one deeper; placeholders at depth 5 stay. With a =
// "x{{a}}", depths 1 to 5 add one "x" each, hence "xxxxx{{a}}". In the cycle the values alternate
// from {{b}} at depth 1, so depth 5 holds {{b}} and "b" is reported. A missing name may therefore
// be a defined one, as "f" is in the six-level case.
TEST(ResolverTest, ResolutionTable) {
  struct Case {
    std::string label;
    std::vector<Variable> variables;
    std::string text;
    std::string want;
    Names missing;
  } cases[] = {
      {"disabled variable is missing",
       {On("base", "abc"), {"token", "t", false, false}},
       "{{ base }}/items?t={{token}}",
       "abc/items?t={{token}}",
       {"token"}},
      {"later key wins after trimming",
       {On("k", "first"), On(" k ", "second")},
       "{{k}}",
       "second",
       {}},
      {"chain", {On("a", "{{b}}"), On("b", "{{c}}"), On("c", "1")}, "{{a}}", "1", {}},
      {"value keeps its spaces", {On("v", " x ")}, "[{{v}}]", "[ x ]", {}},
      {"encoded", {On("q", "a b&c")}, "{{%q}}|{{q}}|{{ %q }}", "a%20b%26c|a b&c|a%20b%26c", {}},
      {"encoded missing", {}, "{{%q}}", "{{%q}}", {"q"}},
      {"percent then blank is no placeholder", {On("q", "x")}, "{{% q}}", "{{% q}}", {}},
      {"names are case-sensitive", {On("Name", "x")}, "{{name}}", "{{name}}", {"name"}},
      {"non-ASCII is no name", {On("имя", "x")}, "{{имя}}", "{{имя}}", {}},
      {"missing sorted and unique, also inside values",
       {On("a", "{{z}}-{{m}}")},
       "{{z}}{{a}}{{b}}{{z}}",
       "{{z}}{{z}}-{{m}}{{b}}{{z}}",
       {"b", "m", "z"}},
      // Nesting stops after five levels; what is left there is reported, so a send that checks
      // never goes out with "{{a}}" in it.
      {"self reference", {On("a", "x{{a}}")}, "{{a}}", "xxxxx{{a}}", {"a"}},
      {"cycle", {On("a", "{{b}}"), On("b", "{{a}}")}, "{{a}}", "{{b}}", {"b"}},
      {"five levels resolve",
       {On("a", "{{b}}"), On("b", "{{c}}"), On("c", "{{d}}"), On("d", "{{e}}"), On("e", "end")},
       "{{a}}",
       "end",
       {}},
      {"six levels do not",
       {On("a", "{{b}}"), On("b", "{{c}}"), On("c", "{{d}}"), On("d", "{{e}}"), On("e", "{{f}}"),
        On("f", "end")},
       "{{a}}",
       "{{f}}",
       {"f"}},
      {"no braces", {On("a", "1")}, "plain {text}", "plain {text}", {}},
      {"unclosed", {On("a", "1")}, "{{a}", "{{a}", {}},
      {"dollar without source", {}, "{{$guid}}", "{{$guid}}", {"$guid"}},
      {"dollar variable first", {On("$guid", "fixed")}, "{{$guid}}", "fixed", {}},
  };
  for (const Case& c : cases) {
    Resolved got = Resolver(c.variables).Resolve(c.text);
    EXPECT_EQ(got.text, c.want) << c.label;
    EXPECT_EQ(got.missing, c.missing) << c.label;
  }
}

TEST(ResolverTest, DynamicNamesComeFromTheCaller) {
  // Captured by reference in the source, so it must outlive the resolver that holds the source.
  std::atomic<int> calls = 0;
  DynamicSource source = [&](std::string_view name) -> std::optional<std::string> {
    if (name != "$counter") return std::nullopt;
    return "{{a}}" + std::to_string(++calls);
  };
  // "a" is defined on purpose: if a dynamic value were expanded again, its "{{a}}" would turn into
  // "A".
  Resolver resolver({On("a", "A"), On("ref", "{{$counter}}")}, source);
  // Each occurrence asks again, and a dynamic value is used as it comes.
  Resolved got = resolver.Resolve("{{$counter}} {{ $counter }} {{ref}} {{$other}} {{%$counter}}");
  // The third call comes from inside the value of "ref", in text order with the others. The fourth
  // is percent-encoded as a whole, so its braces are escaped too. The source gives nothing for
  // "$other", which stays as written.
  EXPECT_EQ(got.text, "{{a}}1 {{a}}2 {{a}}3 {{$other}} %7B%7Ba%7D%7D4");
  EXPECT_EQ(got.missing, Names{"$other"});
  // Only "$" names go to the source.
  EXPECT_EQ(resolver.Resolve("{{counter}}").missing, Names{"counter"});
}

}  // namespace
}  // namespace dravo::apiclient
