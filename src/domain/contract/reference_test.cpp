#include "domain/contract/reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/contract/contract.h"
#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::ShapeOf;

base::Time T(int n) { return base::FromUnixMillis(1000 * n); }

Reference FormedOn(std::string_view body) {
  Reference r = Reference::For("GET", "https://api.test/a");
  for (int n = 1; n <= 3; ++n) r = r.Observe(ShapeOf(body), T(n), true).first;
  EXPECT_TRUE(r.Formed());
  return r;
}

TEST(ReferenceTest, FormsAtTheThirdLearnedResponseAndIgnoresUnlearnedOnes) {
  Reference r = Reference::For("GET", "https://api.test/a");
  auto [same, quiet] = r.Observe(ShapeOf(R"({"id":1})"), T(1), false);
  EXPECT_EQ(same, r);
  EXPECT_FALSE(quiet.changed);
  r = FormedOn(R"({"id":1})");
  EXPECT_EQ(r.formed_at, T(3));
  EXPECT_EQ(r.responses, 3);
  // Formed: the learn flag no longer matters.
  auto [after, check] = r.Observe(ShapeOf(R"({"id":"x"})"), T(4), false);
  ASSERT_EQ(check.changes.size(), 1u);
  EXPECT_EQ(check.changes[0].kind, kChangeType);
  EXPECT_TRUE(check.keep);
  EXPECT_EQ(after.responses, 3);
}

TEST(ReferenceTest, FormingKeepsTheFirstTypeAndReportsLaterOnes) {
  Reference r = Reference::For("GET", "u");
  r = r.Observe(ShapeOf(R"({"v":1})"), T(1), true).first;
  auto [grown, check] = r.Observe(ShapeOf(R"({"v":"a"})"), T(2), true);
  ASSERT_EQ(check.changes.size(), 1u);
  EXPECT_EQ(check.changes[0].was, kNumber);
  EXPECT_EQ(check.changes[0].now, kString);
  EXPECT_EQ(grown.baseline.Field("v").first.types, kNumber);
  EXPECT_TRUE(check.changed);
}

TEST(ReferenceTest, SignaturesKeepEvidenceOnceAndPendingFollowsNewSignatures) {
  Reference r = FormedOn(R"({"id":1,"name":"a"})");
  auto [once, first] = r.Observe(ShapeOf(R"({"id":"1","name":"a"})"), T(4), false);
  EXPECT_TRUE(first.keep);
  EXPECT_TRUE(first.changed);
  auto [twice, second] = once.Observe(ShapeOf(R"({"id":"2","name":"a"})"), T(5), false);
  EXPECT_FALSE(second.keep);
  EXPECT_FALSE(second.changed);
  EXPECT_EQ(twice.pending, ShapeOf(R"({"id":"1","name":"a"})"));
  auto [other, third] = twice.Observe(ShapeOf(R"({"id":1})"), T(6), false);
  EXPECT_TRUE(third.keep);
  EXPECT_EQ(other.pending, ShapeOf(R"({"id":1})"));
  EXPECT_EQ(other.kept.size(), 2u);

  // With every slot taken a new deviation is pending but not kept.
  Reference full = other;
  full.kept.assign(kMaxKeptSignatures, "x");
  auto [later, fourth] = full.Observe(ShapeOf(R"({"id":true,"name":"a"})"), T(7), false);
  EXPECT_FALSE(fourth.keep);
  EXPECT_EQ(later.kept.size(), kMaxKeptSignatures);
  EXPECT_EQ(later.pending_signature, SignatureOf(fourth.changes));
}

TEST(ReferenceTest, AcceptFoldsThePendingShapeIn) {
  Reference r = FormedOn(R"({"id":1})");
  EXPECT_FALSE(r.Accept().second);
  r = r.Observe(ShapeOf(R"({"id":1,"extra":true})"), T(4), false).first;
  auto [accepted, done] = r.Accept();
  ASSERT_TRUE(done);
  EXPECT_TRUE(accepted.kept.empty());
  EXPECT_TRUE(accepted.pending_signature.empty());
  EXPECT_TRUE(
      accepted.Observe(ShapeOf(R"({"id":1,"extra":false})"), T(5), false).second.changes.empty());
}

TEST(ReferenceTest, FingerprintAndSignature) {
  Shape a = ShapeOf(R"({"a":1,"b":"x"})");
  Shape b = ShapeOf(R"({"b":"y","a":2})");
  EXPECT_EQ(Fingerprint(a), Fingerprint(b));
  EXPECT_NE(Fingerprint(a), Fingerprint(ShapeOf(R"({"a":1,"b":2})")));
  EXPECT_EQ(Fingerprint(Shape()), 0u);
  EXPECT_NE(Fingerprint(ShapeOf("1")), 0u);

  Change x{"a", ChangeKind(kChangeType), kNumber, kString, "1", "\"x\"", false};
  Change y{"b", ChangeKind(kChangeAdded), {}, kNumber, "", "", false};
  EXPECT_NE(SignatureOf({x, y}), SignatureOf({y, x}));
  Change x2 = x;
  x2.was_example = "2";
  x2.optional = true;
  EXPECT_EQ(SignatureOf({x}), SignatureOf({x2}));
  // FNV-1a of no bytes is the offset basis.
  EXPECT_EQ(SignatureOf({}), "cbf29ce484222325");
}

TEST(ReferenceTest, MixedAndNarrow) {
  struct Case {
    Types types;
    bool mixed;
  };
  for (const Case& c :
       {Case{kString | kNumber, true}, Case{kNumber | kJson, true}, Case{kString | kJson, false},
        Case{kString | kNull, false}, Case{kObject, false}}) {
    EXPECT_EQ(MixedTypes(c.types), c.mixed) << c.types.String();
  }

  Reference r = Reference::For("GET", "u");
  r.baseline.fields = {
      Field{"data", kObject, 1, 0, false, {}, kObject},
      Field{"data.items[].id", kString | kNumber, 1, 0, false, {}, kNumber},
      Field{"count", kString | kNumber | kNull, 1, 0, false, {}, {}},
  };
  ASSERT_TRUE(r.Mixed());
  // No samples: the first type, or the lowest one.
  Reference none = r.Narrow({}, {});
  EXPECT_EQ(none.baseline.fields[1].types, kNumber);
  EXPECT_EQ(none.baseline.fields[2].types, kString | kNull);
  EXPECT_FALSE(none.Mixed());
  // A keep path above the field leaves it alone.
  EXPECT_EQ(r.Narrow({"data"}, {}).baseline.fields[1].types, kString | kNumber);

  // Three strings against three numbers: the type of the earliest sample wins.
  std::vector<Shape> samples;
  for (const char* body : {R"({"count":"1"})", R"({"count":2})", R"({"count":3})",
                           R"({"count":"4"})", R"({"count":"5"})", R"({"count":6})"}) {
    samples.push_back(ShapeOf(body));
  }
  EXPECT_EQ(Prevailing(r.baseline.fields[2], samples), kString);
  samples.erase(samples.begin());
  EXPECT_EQ(Prevailing(r.baseline.fields[2], samples), kNumber);
  EXPECT_EQ(r.Narrow({}, samples).baseline.fields[2].types, kNumber | kNull);
}

}  // namespace
}  // namespace dravo::contract
