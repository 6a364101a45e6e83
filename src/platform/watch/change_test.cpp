/*
 * Checks the pure path rules of the watch code with tables of cases: how a report is matched
 * against a path or an area, and which relative paths are tracked at all. No file is touched.
 */
#include "platform/watch/change.h"

#include <gtest/gtest.h>

#include "platform/watch/areas.h"

namespace dravo::watch {
namespace {

TEST(ChangeTest, WithinMatchesThePathItsInsideAndItsParents) {
  struct Case {
    std::string changed;
    bool want;
  };
  // Each row is compared with "monitors/cert-checks". The rows "cert-checks-old" and "cert" share
  // its beginning but not a whole segment, so a plain prefix comparison would get them wrong.
  const Case cases[] = {
      {"monitors/cert-checks/prod.certs.json", true},
      {"monitors/cert-checks", true},
      {"monitors", true},
      {"monitors/uptime/a.monitor.json", false},
      {"monitors/cert-checks-old/x", false},
      {"monitors/cert", false},
      {"mocks/cert-checks", false},
  };
  for (const Case& c : cases) {
    Change change{{"monitors"}, {c.changed}};
    EXPECT_EQ(Within(change, "monitors/cert-checks"), c.want) << c.changed;
  }
  // One matching path is enough, wherever it stands in the list.
  Change two{{"mocks", "monitors"}, {"mocks/a.json", "monitors/cert-checks/x.json"}};
  EXPECT_TRUE(Within(two, "monitors/cert-checks"));
  EXPECT_FALSE(Within(Change{}, "monitors"));
}

TEST(ChangeTest, TouchesNamesAnAreaExactly) {
  Change change{{"mocks", "notes"}, {"mocks/x.json", "notes/a.md"}};
  EXPECT_TRUE(Touches(change, "mocks"));
  EXPECT_TRUE(Touches(change, "notes"));
  EXPECT_FALSE(Touches(change, "mock"));
  EXPECT_FALSE(Touches(change, "mock-servers"));
  EXPECT_FALSE(Touches(change, "collections"));
}

TEST(AreasTest, TracksVisiblePathsInsideTheAreas) {
  struct Case {
    std::string path;
    bool want;
  };
  // Names are compared with case, an area itself is tracked, and a dot hides a segment only at its
  // beginning: "a.b" is visible, ".git" is not.
  const Case cases[] = {
      {"collections/api/users.request.json", true},
      {"collections", true},
      {"mock-servers/a.json", true},
      {"notes/deep/er/x.md", true},
      {"notes/a.b/x.md", true},
      {"collections/.hidden.json", false},
      {"collections/.git/config", false},
      {"collections/api/.users.request.json.123.tmp", false},
      {".varnholt/workspace.db", false},
      {"workspace.json", false},
      {"Collections/a.json", false},
      {"collectionsx/a.json", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tracked(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace dravo::watch
