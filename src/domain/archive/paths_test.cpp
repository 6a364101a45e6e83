/*
 * Checks the path rules, the folder names and the problem errors against fixed examples. The table
 * tests name the path in their failure messages, and refusals are recognised by their cause,
 * kPathRule, not by their text. The last test also covers Sum and the size limit's message.
 */
#include "domain/archive/paths.h"

#include <gtest/gtest.h>

#include "domain/archive/problems.h"
#include "domain/archive/records.h"

namespace dravo::archive {
namespace {

// Accepted and refused paths share one table. A well-formed path of no kind, such as
// notes/readme.md, has to fail with the same cause as a malformed one.
TEST(KindOf, EachRowAndWhatHasNoKind) {
  struct Case {
    std::string path;
    std::string kind;  // empty: refused
  } cases[] = {
      {"monitors/uptime/api/health.monitor.json", "monitor"},
      {"monitors/uptime/health.monitor.json", "monitor"},
      {"monitors/uptime/a/b/folder.json", "monitorFolder"},
      {"monitors/uptime/folder.json", ""},  // a folder file needs a folder
      {"monitors/cert-checks/prod/shop.certs.json", "certificateSet"},
      {"collections/auth/login.chain.json", "chain"},
      {"collections/auth/login.request.json", "request"},
      {"environments/dev.environment.json", "environment"},
      {"environments/team/x.environment.json", ""},  // environments are flat
      {"environments/.environment.json", ""},
      {"collections/.request.json", ""},
      {"notes/readme.md", ""},
      {"manifest.json", ""},
      {"Manifest.json", ""},
  };
  for (const Case& c : cases) {
    auto kind = KindOf(c.path);
    if (c.kind.empty()) {
      // ASSERT rather than EXPECT, because reading error() of a result that holds a value is
      // undefined.
      ASSERT_FALSE(kind) << c.path;
      EXPECT_TRUE(kind.error().Is(kPathRule)) << c.path;
    } else {
      ASSERT_TRUE(kind) << c.path << ": " << kind.error().Message();
      EXPECT_EQ(*kind, c.kind) << c.path;
    }
  }
}

TEST(CheckPath, RefusesWhatCouldLeaveTheWorkspaceOrDifferBetweenSystems) {
  // The entries cover length, encoding, separators, control characters, empty or dotted segments
  // and padding. U+0085 and the no-break space take two bytes each, so they prove that runes are
  // tested and not single bytes.
  const std::string refused[] = {
      "",
      std::string(1025, 'a'),
      "collections/\xff.request.json",
      "collections\\x.request.json",
      "C:/x.request.json",
      "collections/a\tb.request.json",
      "collections/a\x7f.request.json",
      "collections/a\xc2\x85.request.json",  // U+0085
      "/collections/x.request.json",
      "collections//x.request.json",
      "collections/x.request.json/",
      "collections/../x.request.json",
      "collections/./x.request.json",
      "collections/.git/x.request.json",
      "collections/ x.request.json",
      "collections/x.request.json\xc2\xa0",  // no-break space at the end
      "..",
  };
  for (const std::string& path : refused) {
    auto r = CheckPath(path);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().Is(kPathRule));
  }
  // Exactly at the limit; the table above holds the same path one byte longer.
  EXPECT_TRUE(CheckPath(std::string(1024, 'a')));
  EXPECT_TRUE(CheckPath("collections/Ünïcode name (2).request.json"));
  // Two invalid bytes in a row give one "?", and the slash after them survives.
  EXPECT_EQ(PathError("a\xff\xfe/b").Message(),
            "the archive path a?/b isn’t allowed: an archive holds only monitors, certificate "
            "sets, requests, chains and environments in the workspace folders");
}

TEST(FolderName, LastElement) {
  EXPECT_EQ(FolderName(""), ".");
  EXPECT_EQ(FolderName("a/b"), "b");
  // Trailing slashes are dropped before the last element is taken.
  EXPECT_EQ(FolderName("a/b//"), "b");
  EXPECT_EQ(FolderName("//"), "/");
  EXPECT_EQ(FolderName("prod"), "prod");
}

TEST(Problems, CarryCodeFileAndTheTextOfTheirError) {
  // The wrapped error has to stay visible through the problem: same text, and Is still finds
  // kPathRule.
  auto error = ProblemError(problem::kMalformed, "a.json", PathError("a.json"));
  const Problem* p = ProblemOf(error);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->code, "malformed");
  EXPECT_EQ(p->file, "a.json");
  EXPECT_EQ(error.Message(), PathError("a.json").Message());
  EXPECT_TRUE(error.Is(kPathRule));
  EXPECT_EQ(TooLargeError().Message(), "the archive is larger than 16 MB");
  EXPECT_EQ(Sum("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace dravo::archive
