/*
 * Checks the list of changed JSON leaves: paths, order, both values, the limit and the cut. The
 * first test runs a table of text pairs under a limit none of them reaches; the second reaches the
 * limit and the value length on purpose.
 */
#include "platform/storage/archive/field_changes.h"

#include <gtest/gtest.h>

namespace dravo::archive {
namespace {

TEST(FieldChanges, ListsChangedAddedAndRemovedLeavesWithBothValues) {
  struct Case {
    std::string name, here, archived;
    std::vector<FieldChange> changes;
  };
  // Expected changes stand in result order: leaves of `here` first, then those only the archive
  // has. Turning [] into ["a"] gives two changes, because the empty list is a leaf of its own and
  // "tags[0]" is a new one.
  const std::vector<Case> cases = {
      {"nested members and list items by their path",
       R"({"name": "A", "request": {"headers": [{"name": "X", "value": "1"}]}, "interval": 60})",
       R"({"name": "A", "request": {"headers": [{"name": "X", "value": "2"}]}, "interval": 30})",
       {{"request.headers[0].value", "1", "2"}, {"interval", "60", "30"}}},
      {"a member one side lacks has an empty value there",
       R"({"paused": true, "tags": []})",
       R"({"tags": ["a"], "note": null})",
       {{"paused", "true", ""}, {"tags", "[]", ""}, {"tags[0]", "", "a"}, {"note", "", "null"}}},
      {"a string and the number it spells differ",
       R"({"n": "1"})",
       R"({"n": 1})",
       {{"n", "1", "1"}}},
      {"the same content in another layout is no change",
       R"({"a":1,"b":[2]})",
       "{\n  \"b\": [2],\n  \"a\": 1\n}",
       {}},
      {"a text that is not JSON tells nothing", "{", R"({"a": 1})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FieldChanges(c.here, c.archived, 12), c.changes);
  }
}

TEST(FieldChanges, KeepsToTheLimitAndCutsLongValues) {
  // Three members differ, and the limit of 2 keeps two of them.
  EXPECT_EQ(FieldChanges(R"({"a": 1, "b": 2, "c": 3})", R"({"a": 4, "b": 5, "c": 6})", 2).size(),
            2u);
  const std::string long_text(200, 'x');
  const auto changes = FieldChanges(R"({"body": ")" + long_text + R"("})", R"({"body": "y"})", 12);
  ASSERT_EQ(changes.size(), 1u);
  // The 200 characters come back as 119 and the ellipsis, which makes exactly kValueLimit.
  EXPECT_EQ(changes[0].here, std::string(kValueLimit - 1, 'x') + "\u2026");
}

}  // namespace
}  // namespace dravo::archive
