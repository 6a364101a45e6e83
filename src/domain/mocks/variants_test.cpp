/*
 * Checks the splitting of samples, the choice and rejection of fields, the depth limit and the
 * comparison of conditions. Most cases build samples that differ in one or two fields, give them
 * distinct responses and then look at the variants, the fields used and the unresolved flag. A
 * rejected field shows as one undivided variant with unresolved set, because the samples offer no
 * other field to fall back on.
 */
#include "domain/mocks/variants.h"

#include <gtest/gtest.h>

namespace dravo::mocks {
namespace {

// Its name passes the noise checks, so cases that use it with odd values test the values alone.
const Field kMode{"query", "mode"};

VariantSample Sample(std::map<Field, std::vector<std::string>> fields, std::string response) {
  return {std::move(fields), std::move(response)};
}

// Samples carrying one field with the given values, answered by the given responses.
std::vector<VariantSample> OneField(const Field& field, const std::vector<std::string>& values,
                                    const std::vector<std::string>& responses) {
  // Values and responses are paired by index, so there must be at least as many responses as
  // values.
  std::vector<VariantSample> out;
  for (std::size_t i = 0; i < values.size(); ++i)
    out.push_back(Sample({{field, {values[i]}}}, responses[i]));
  return out;
}

TEST(SplitVariants, OneResponseStaysWholeAndNoSamplesGiveNothing) {
  EXPECT_TRUE(SplitVariants({}).variants.empty());
  // The field could divide these two, but equal responses end the work before any field is looked
  // at.
  auto split = SplitVariants(OneField(kMode, {"list", "grid"}, {"a", "a"}));
  ASSERT_EQ(split.variants.size(), 1u);
  EXPECT_TRUE(split.variants[0].conditions.empty());
  EXPECT_EQ(split.variants[0].members, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(split.variants[0].sample, 1u);
  EXPECT_FALSE(split.unresolved);
}

TEST(SplitVariants, AFieldSplitsInOrderOfFirstAppearance) {
  auto split = SplitVariants(OneField(kMode, {"list", "grid", "list"}, {"a", "b", "a"}));
  ASSERT_EQ(split.variants.size(), 2u);
  // "list" comes first because sample 0 carries it, not by sorting; "grid" would precede it in the
  // alphabet.
  EXPECT_EQ(split.variants[0].conditions, (std::vector<Condition>{{"query", "mode", "list"}}));
  EXPECT_EQ(split.variants[0].members, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(split.variants[0].sample, 2u);
  EXPECT_EQ(split.variants[1].conditions, (std::vector<Condition>{{"query", "mode", "grid"}}));
  EXPECT_EQ(split.fields, (std::vector<Field>{kMode}));
  EXPECT_FALSE(split.unresolved);
  EXPECT_EQ(split.Of(1)->conditions[0].value, "grid");
  // An index beyond the samples belongs to no variant and gives an empty result.
  EXPECT_FALSE(split.Of(7));
  // The request repeats the field; one of its values being "grid" is enough to match.
  EXPECT_EQ(split.Matching({{kMode, {"x", "grid"}}})->conditions[0].value, "grid");
  EXPECT_FALSE(split.Matching({{kMode, {"tiles"}}}));
  EXPECT_FALSE(split.Matching({}));
}

// Which of two fields that both divide the samples is chosen.
TEST(SplitVariants, TheBestFieldWinsByItsOrdering) {
  struct Case {
    const char* what;
    Field a, b;
    std::vector<std::string> a_values, b_values;
    Field winner;
  };
  const std::vector<std::string> two = {"x", "y"};
  // Each pair ties on the ranking keys before the one it tests. "a.b" and "abc" have the same
  // length and "a.b" sorts first as text, so only the step count can make "abc" win.
  const std::vector<Case> cases = {
      {"query before body", {"body", "kind"}, {"query", "kind"}, two, two, {"query", "kind"}},
      {"fewer path steps", {"body", "a.b"}, {"body", "abc"}, two, two, {"body", "abc"}},
      {"shorter name", {"body", "kinds"}, {"body", "kind"}, two, two, {"body", "kind"}},
      {"earlier name", {"body", "kind"}, {"body", "form"}, two, two, {"body", "form"}},
  };
  for (const auto& c : cases) {
    std::vector<VariantSample> samples;
    for (std::size_t i = 0; i < 2; ++i) {
      // The two responses differ, so either field would separate the samples without a mixed
      // group.
      samples.push_back(Sample({{c.a, {c.a_values[i]}}, {c.b, {c.b_values[i]}}}, i ? "b" : "a"));
    }
    auto split = SplitVariants(samples);
    ASSERT_EQ(split.fields.size(), 1u) << c.what;
    EXPECT_EQ(split.fields[0], c.winner) << c.what;
  }
}

TEST(SplitVariants, FewerMixedGroupsBeatFewerGroups) {
  // "kind" has two groups, one of them mixed; "page" has three groups, none mixed.
  const Field kind{"query", "kind"}, page{"query", "page"};
  // Under "kind", the group "a" holds samples 0, 1 and 3 with responses 1, 2 and 1, so its rank
  // starts with (1, 2). The rank of "page" starts with (0, 3) and is lower, since mixed groups are
  // compared before the number of groups.
  std::vector<VariantSample> samples = {Sample({{kind, {"a"}}, {page, {"one"}}}, "1"),
                                        Sample({{kind, {"a"}}, {page, {"two"}}}, "2"),
                                        Sample({{kind, {"b"}}, {page, {"three"}}}, "3"),
                                        Sample({{kind, {"a"}}, {page, {"one"}}}, "1")};
  auto split = SplitVariants(samples);
  EXPECT_EQ(split.fields, (std::vector<Field>{page}));
  EXPECT_EQ(split.variants.size(), 3u);
  EXPECT_FALSE(split.unresolved);
}

TEST(SplitVariants, NoisyAndUnusableFieldsAreNeverUsed) {
  struct Case {
    const char* what;
    Field field;
    std::vector<std::string> values;
  };
  // Cases that test a name use the harmless values "x" and "y". Those that test a value put one
  // noisy value beside "x", since a single one rules the field out. "three numbers" needs its
  // third sample, as the check for all-different values starts above two.
  const std::vector<Case> cases = {
      {"timestamp", {"query", "timestamp"}, {"x", "y"}},
      {"request id", {"query", "X-Request-ID"}, {"x", "y"}},
      {"nonce", {"query", "nonce"}, {"x", "y"}},
      {"ends in token", {"body", "authToken"}, {"x", "y"}},
      {"sign prefix", {"query", "signal_strength"}, {"x", "y"}},
      {"bare index", {"body", "ts[3]"}, {"x", "y"}},
      {"uuid", kMode, {"123e4567-e89b-12d3-a456-426614174000", "x"}},
      {"long hex", kMode, {"0123456789abcdef", "x"}},
      {"unix seconds", kMode, {"1700000000", "x"}},
      {"unix millis", kMode, {"1700000000123", "x"}},
      {"mixed-case token", kMode, {"abcDEF0123456789ghijk", "x"}},
      {"rfc 3339", kMode, {"2024-05-01T10:00:00.5+02:00", "x"}},
      {"plain date-time", kMode, {"2024-05-01 10:00:00", "x"}},
      {"rfc 1123", kMode, {"Wed, 01 May 2024 10:00:00 GMT", "x"}},
      {"rfc 1123 numeric", kMode, {"Wed, 01 May 2024 10:00:00 +0200", "x"}},
      {"three numbers", {"query", "page"}, {"1", "2", "3"}},
      {"not canonical", {"body", "$.mode"}, {"x", "y"}},
      {"surrounding blank", {"query", " mode"}, {"x", "y"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> responses;
    // Every sample gets its own response, so a field that was accepted would show as more than one
    // variant.
    for (std::size_t i = 0; i < c.values.size(); ++i) responses.push_back(std::to_string(i));
    auto split = SplitVariants(OneField(c.field, c.values, responses));
    EXPECT_EQ(split.variants.size(), 1u) << c.what;
    EXPECT_TRUE(split.unresolved) << c.what;
  }
  // Words are kept even when every sample differs; signup is no signature.
  EXPECT_EQ(
      SplitVariants(OneField({"query", "page"}, {"a", "b", "c"}, {"1", "2", "3"})).variants.size(),
      3u);
  // "signup" starts with "sign" but is exempt from that prefix rule.
  EXPECT_EQ(SplitVariants(OneField({"query", "signup"}, {"x", "y"}, {"1", "2"})).variants.size(),
            2u);
  // Eight hex digits stay below the sixteen at which a value counts as noise.
  EXPECT_EQ(SplitVariants(OneField(kMode, {"123e4567", "x"}, {"1", "2"})).variants.size(), 2u);
}

TEST(SplitVariants, AFieldMissingOrRepeatedInASampleIsNotUsed) {
  // The first sample offers the field, but the second lacks it, so no condition could place the
  // second one.
  auto missing = SplitVariants({Sample({{kMode, {"a"}}}, "1"), Sample({}, "2")});
  EXPECT_TRUE(missing.unresolved);
  // Two values in one request would put the sample into two groups at once.
  auto twice = SplitVariants({Sample({{kMode, {"a"}}}, "1"), Sample({{kMode, {"b", "c"}}}, "2")});
  EXPECT_TRUE(twice.unresolved);
  EXPECT_EQ(twice.variants.size(), 1u);
}

TEST(SplitVariants, FourConditionsAtMost) {
  // Five fields, each splitting off one more sample; the last two samples differ only in the
  // fifth.
  std::vector<VariantSample> samples;
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (int s = 0; s < 6; ++s) {
    VariantSample sample;
    for (int f = 0; f < 5; ++f) {
      // Sample s has its first s fields on: sample 0 is all "off", sample 5 all "on".
      sample.fields[{"query", names[f]}] = {s > f ? "on" : "off"};
    }
    sample.response = std::to_string(s);
    samples.push_back(sample);
  }
  auto split = SplitVariants(samples);
  // At the top, "a" and "e" both leave one mixed group, and "a" wins by name; "b", "c" and "d"
  // follow likewise, peeling off samples 0 to 3. Samples 4 and 5 then share four "on" conditions,
  // and the limit stops the split by "e" that would part them.
  EXPECT_TRUE(split.unresolved);
  std::size_t longest = 0;
  for (const auto& v : split.variants) longest = std::max(longest, v.conditions.size());
  EXPECT_EQ(longest, kMaxVariantConditions);
}

TEST(Conditions, KeysAndComparisonIgnoreOrderAndSpelling) {
  const std::vector<Condition> a = {{"query", "role", "admin"}, {"body", "user.id", "7"}};
  // The same two conditions in reverse order, with blanks, capitals and a leading "$." that
  // normalising removes.
  const std::vector<Condition> b = {{" BODY", "$.user.id", "7"}, {"query", " role ", "admin"}};
  EXPECT_EQ(ConditionsKey(a), ConditionsKey(b));
  EXPECT_TRUE(SameConditions(a, b));
  // The length is given because a plain literal would end at its first zero byte: 15 bytes for the
  // body condition and 17 for the query one. The literal is broken before "7" because "\07" would
  // be read as one octal escape.
  EXPECT_EQ(ConditionsKey(a), std::string("body\0user.id\0"
                                          "7\0query\0role\0admin\0",
                                          32));
  EXPECT_FALSE(SameConditions(a, {a[0]}));
  EXPECT_FALSE(SameConditions(a, {a[0], {"body", "user.id", "8"}}));
  EXPECT_EQ(ConditionsKey({}), "");
  EXPECT_TRUE(SameConditions({}, {}));
}

}  // namespace
}  // namespace dravo::mocks
