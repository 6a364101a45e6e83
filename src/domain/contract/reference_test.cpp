#include "domain/contract/reference.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/contract/test_support.h"

namespace dravo::contract {
namespace {

using testing::ShapeOf;

const base::Time kAt = base::FromUnixMillis(1'709'632'800'000);

Reference Fresh() {
  Reference reference;
  reference.method = "GET";
  reference.url = "http://h/x";
  reference.version = kReferenceVersion;
  return reference;
}

Reference Formed(std::string_view body) {
  Reference reference = Fresh();
  for (int i = 0; i < 3; ++i) reference = Observe(reference, ShapeOf(body), kAt, true).reference;
  return reference;
}

TEST(ReferenceTest, FormsOnTheThirdResponseAndOnlyWhileLearning) {
  Reference reference = Fresh();
  EXPECT_FALSE(Observe(reference, ShapeOf(R"({"id": 1})"), kAt, false).changed);
  for (int i = 1; i <= 3; ++i) {
    Observed seen = Observe(reference, ShapeOf(R"({"id": 1})"), kAt, true);
    EXPECT_TRUE(seen.changed);
    EXPECT_TRUE(seen.changes.empty());
    reference = seen.reference;
    EXPECT_EQ(reference.responses, i);
    EXPECT_EQ(base::IsZero(reference.formed_at), i < 3);
  }
  // Formed: a matching response changes nothing.
  EXPECT_FALSE(Observe(reference, ShapeOf(R"({"id": 2})"), kAt, true).changed);
}

TEST(ReferenceTest, AChangeIsPendingAndItsExampleKeptOnce) {
  Reference reference = Formed(R"({"id": 1})");
  Observed first = Observe(reference, ShapeOf(R"({"id": 1, "total": 3})"), kAt, true);
  ASSERT_EQ(first.changes.size(), 1u);
  EXPECT_EQ(first.changes[0].kind, "added");
  EXPECT_TRUE(first.keep);
  EXPECT_FALSE(first.reference.pending_signature.empty());
  Observed again = Observe(first.reference, ShapeOf(R"({"id": 1, "total": 4})"), kAt, true);
  EXPECT_FALSE(again.keep);
  EXPECT_FALSE(again.changed);

  auto [accepted, ok] = Accept(again.reference);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(accepted.pending_signature.empty());
  EXPECT_TRUE(Observe(accepted, ShapeOf(R"({"id": 1, "total": 4})"), kAt, true).changes.empty());
  EXPECT_FALSE(Accept(accepted).second);
}

TEST(ReferenceTest, NoExampleIsKeptAfterThirtyTwoChanges) {
  Reference reference = Formed(R"({"id": 1})");
  for (std::size_t i = 0; i < kMaxKept + 2; ++i) {
    const std::string body = R"({"id": 1, "f)" + std::to_string(i) + R"(": 1})";
    Observed seen = Observe(reference, ShapeOf(body), kAt, true);
    EXPECT_EQ(seen.keep, i < kMaxKept) << i;
    reference = seen.reference;
  }
  EXPECT_EQ(reference.kept.size(), kMaxKept);
}

TEST(ReferenceTest, FingerprintFollowsPathsAndTypes) {
  EXPECT_EQ(Fingerprint(Shape{}), 0u);
  EXPECT_EQ(Fingerprint(ShapeOf(R"({"id": 1})")), Fingerprint(ShapeOf(R"({"id": 2})")));
  EXPECT_NE(Fingerprint(ShapeOf(R"({"id": 1})")), Fingerprint(ShapeOf(R"({"id": "1"})")));
}

TEST(ReferenceTest, NarrowingTakesThePrevailingTypeOutsideAcceptedPaths) {
  Reference reference = Formed(R"({"id": 1, "meta": {"v": 1}})");
  for (Field& field : reference.baseline.fields) {
    if (field.path != "$") field.types = kNumber | kString | kNull;
  }
  ASSERT_TRUE(NeedsNarrowing(reference));
  const std::vector<Shape> shapes = {ShapeOf(R"({"id": "a", "meta": {"v": 1}})"),
                                     ShapeOf(R"({"id": "b", "meta": {"v": 2}})"),
                                     ShapeOf(R"({"id": 3, "meta": {"v": 3}})")};
  Reference narrowed = Narrow(reference, {reference.baseline.fields.back().path}, shapes);
  EXPECT_EQ(narrowed.baseline.fields[1].types, kString | kNull);
  // The accepted path keeps its types.
  EXPECT_EQ(narrowed.baseline.fields.back().types, kNumber | kString | kNull);
}

}  // namespace
}  // namespace dravo::contract
