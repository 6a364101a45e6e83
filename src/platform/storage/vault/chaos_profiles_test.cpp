/*
 * Runs a ChaosProfiles store on a temporary folder and checks both what it returns and what it
 * leaves on disk. Tests put hand-written JSON into the folder or create profiles through the
 * store, call its methods, then list the folder or parse the files again. Within a test the steps
 * build on each other, since each call works on the file left by the one before, so their order
 * matters. The long first test follows one old-format file through reading, saving, deleting and
 * moving rules.
 */
#include "platform/storage/vault/chaos_profiles.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "domain/chaos/errors.h"
#include "l10n/lang.h"
#include "platform/storage/vault/test_folder.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const base::Context kCtx;

class ChaosProfilesTest : public ::testing::Test {
 protected:
  // Has to name the same folder as the one given to store_, or Put would write where the store
  // never looks.
  fs::path Root() const { return dir_.path() / "chaos"; }
  fs::path Put(const std::string& name, const std::string& text) {
    return TempFolder::Write(Root(), name, text);
  }
  // A failed listing is recorded and turned into an empty one, so the caller's own checks still
  // run and fail on the missing entries.
  ChaosProfiles::Listing Listing() {
    auto listing = store_.ListWithProblems(kCtx);
    EXPECT_TRUE(listing) << listing.error().Message();
    return listing ? *listing : ChaosProfiles::Listing{};
  }
  // The "rules" of a file as compact JSON texts.
  std::vector<std::string> RuleTexts(const fs::path& path) {
    auto document = base::json::Document::Parse(TempFolder::Read(path));
    EXPECT_TRUE(document);
    std::vector<std::string> out;
    auto rules = document->Root().Find("rules");
    // A file without "rules" gives an empty list, because the loop tests the lookup before asking
    // for the size.
    for (std::size_t i = 0; rules && i < rules->Size(); ++i) {
      out.push_back(rules->Item(i).Serialize());
    }
    return out;
  }

  // Declared before store_, whose initialiser reads its path; members are built in this order and
  // destroyed in reverse, so the folder outlives the store.
  TempFolder dir_{"chaos-profiles"};
  ChaosProfiles store_{dir_.path() / "chaos"};
};

// A file written by an older version: the delay at the rule's top level, a rule without an id,
// and one that is no object at all.
constexpr std::string_view kOld = R"({"id": "p-old", "name": "  ", "rules": [
  {"match": {"path": "/slow/**"}, "probability": 30, "response": {"minMs": 100, "maxMs": 200}},
  "oops",
  {"id": "r3", "match": {"path": "/e"}, "probability": 30, "response": {"minMs": 100, "maxMs": 200},
   "errors": {"enabled": true, "probability": 50, "codes": [500, 503]}},
  {"id": "r3"},
  {"id": "r5", "errors": {"probability": "half"}},
  {"id": "r6", "speed": {"enabled": true, "preset": "edge"}}
]})";

// Of the six entries in kOld, those at indexes 0, 2 and 5 are usable; 1, 3 and 4 are reported and
// have to survive each write.
TEST_F(ChaosProfilesTest, OlderShapesReadAndUnreadableRulesStayInTheirPlace) {
  // Listed before Put has written the first file, so the store must answer with an empty listing
  // and not with an error.
  EXPECT_TRUE(Listing().profiles.empty());
  const fs::path path = Put("old.json", std::string(kOld));
  auto listing = Listing();
  ASSERT_EQ(listing.profiles.size(), 1u);
  const chaos::Profile& old = listing.profiles[0];
  // The file's name field holds only blanks, so the profile takes its name from old.json.
  EXPECT_EQ(old.name, "old");
  ASSERT_EQ(old.rules.size(), 3u);

  const chaos::Rule& legacy = old.rules[0];
  // The position in a derived id counts from zero, while the problem messages below count from
  // one.
  EXPECT_EQ(legacy.id, CopyID("p-old", "rule#0"));
  EXPECT_TRUE(legacy.enabled);
  EXPECT_TRUE(legacy.delay.enabled);
  EXPECT_EQ(legacy.delay.probability, 30);
  EXPECT_EQ(legacy.delay.response, (chaos::Delay{100, 200}));
  EXPECT_EQ(legacy.errors, chaos::DefaultErrors());
  EXPECT_EQ(legacy.network, chaos::DefaultNetwork());
  EXPECT_EQ(legacy.speed, chaos::DefaultSpeed());

  // An errors block turns the top-level delay off but keeps its numbers.
  const chaos::Rule& errors = old.rules[1];
  EXPECT_FALSE(errors.delay.enabled);
  EXPECT_EQ(errors.delay.probability, 30);
  EXPECT_EQ(errors.errors.codes, (std::vector<std::int64_t>{500, 503}));
  EXPECT_EQ(errors.errors.probability, 50);

  // The third usable rule is the file's sixth entry. Its preset "edge" supplies the three speed
  // numbers, and the probability missing from the block reads as 100.
  const chaos::SpeedBlock& speed = old.rules[2].speed;
  EXPECT_EQ(speed.down_kbps, 30);
  EXPECT_EQ(speed.up_kbps, 15);
  EXPECT_EQ(speed.latency_ms, 500);
  EXPECT_EQ(speed.probability, 100);

  std::vector<std::string> messages;
  for (const auto& problem : listing.problems) {
    EXPECT_EQ(problem.path, path.string());
    messages.push_back(problem.message);
  }
  // The numbers count every entry of the file: "oops" at index 1 is rule 2. Of the two rules with
  // the id r3 the first is kept, and the second, at index 3, is reported as rule 4.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "chaos rule 2 skipped: a JSON object is expected",
                          "chaos rule 4 skipped: the chaos profile has two rules with the same ID",
                          "chaos rule 5 skipped: field “probability” expects a number",
                      }));

  // Any write stores the derived id and keeps the unreadable rules as they were.
  chaos::Rule added;
  // No id is set, so SaveRule appends the rule and returns it with a new one, which the later
  // steps use.
  added.enabled = true;
  added.delay = {.enabled = true, .probability = 100, .response = {5, 5}, .request = {}};
  added.errors = chaos::DefaultErrors();
  added.network = chaos::DefaultNetwork();
  added.speed = chaos::DefaultSpeed();
  auto saved = store_.SaveRule(kCtx, "p-old", added);
  ASSERT_TRUE(saved) << saved.error().Message();
  auto texts = RuleTexts(path);
  // Six entries plus the appended one; a write that dropped the unreadable rules would leave four.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_NE(texts[0].find(CopyID("p-old", "rule#0")), std::string::npos);
  EXPECT_EQ(texts[1], R"("oops")");
  EXPECT_EQ(texts[3], R"({"id":"r3"})");
  EXPECT_NE(texts[6].find(saved->id), std::string::npos);
  // The write also replaces the blank name in the file with the one derived from the file name.
  EXPECT_NE(TempFolder::Read(path).find("\"name\": \"old\""), std::string::npos);

  // Stored ids stay whatever moves around them; unreadable rules keep their slots.
  ASSERT_TRUE(store_.DeleteRule(kCtx, "p-old", "r6"));
  // The target -4 is clamped to 0. With r6 gone the usable rules are the derived one, r3 and the
  // added one, so the added rule moves from third to first, while the texts at indexes 1 and 3
  // stay where they are.
  ASSERT_TRUE(store_.MoveRule(kCtx, "p-old", saved->id, -4));
  auto again = store_.Get(kCtx, "p-old");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->rules.size(), 3u);
  EXPECT_EQ(again->rules[0].id, saved->id);
  EXPECT_EQ(again->rules[1].id, CopyID("p-old", "rule#0"));
  EXPECT_EQ(again->rules[2].id, "r3");
  texts = RuleTexts(path);
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_NE(texts[0].find(saved->id), std::string::npos);
  EXPECT_EQ(texts[1], R"("oops")");
  EXPECT_EQ(texts[3], R"({"id":"r3"})");
  EXPECT_TRUE(store_.MoveRule(kCtx, "p-old", "nope", 0).error().Is(chaos::kRuleNotFound));
}

TEST_F(ChaosProfilesTest, NamesFilesAndProblemsOfTheFolder) {
  // Readable JSON without an id gives a problem and no profile, whereas notes.txt, lacking the
  // .json ending, gives neither.
  Put("broken.json", R"({"name": "No id"})");
  Put("notes.txt", "ignored");
  Put("a.json", R"({"id": "p-a", "name": "Shared"})");
  Put("b.json", R"({"id": "p-b", "name": "SHARED"})");
  auto listing = Listing();
  // Two profiles whose names differ only in case are both listed; the clash is one problem, filed
  // under the first path, not one per file.
  EXPECT_EQ(listing.profiles.size(), 2u);
  ASSERT_EQ(listing.problems.size(), 2u);
  EXPECT_EQ(listing.problems[0].path, (Root() / "a.json").string());
  EXPECT_EQ(listing.problems[0].message,
            "chaos profiles in files “a.json” and “b.json” have the same name");
  EXPECT_EQ(listing.problems[1].message, "chaos profile skipped: the file has no profile id");

  // Blanks around the name are trimmed, and the slash, which a file name can't hold, becomes a
  // dash in the slug only.
  auto created = store_.Create(kCtx, " Slow / API ");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(created->name, "Slow / API");
  EXPECT_TRUE(fs::exists(Root() / "Slow - API.json"));
  EXPECT_TRUE(store_.Create(kCtx, "slow / api").error().Is(chaos::kProfileNameTaken));
  EXPECT_TRUE(store_.Create(kCtx, "  ").error().Is(chaos::kProfileNameEmpty));
  EXPECT_TRUE(store_.Create(kCtx, std::string(129, 'x')).error().Is(chaos::kProfileNameLong));

  // A change of letter case moves the file instead of numbering it.
  auto renamed = store_.Rename(kCtx, created->id, "SLOW / API");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  // This pair of checks needs a file system that tells upper from lower case; elsewhere the old
  // spelling would still be found.
  EXPECT_TRUE(fs::exists(Root() / "SLOW - API.json"));
  EXPECT_FALSE(fs::exists(Root() / "Slow - API.json"));

  auto copied = store_.Copy(kCtx, "p-a", "Copy of Shared");
  ASSERT_TRUE(copied);
  EXPECT_NE(copied->id, "p-a");
  EXPECT_TRUE(fs::exists(Root() / "Copy of Shared.json"));
  ASSERT_TRUE(store_.Delete(kCtx, copied->id));
  EXPECT_FALSE(fs::exists(Root() / "Copy of Shared.json"));
  EXPECT_TRUE(store_.Delete(kCtx, copied->id).error().Is(chaos::kProfileNotFound));
}

TEST_F(ChaosProfilesTest, CopiesKeepUnreadableRulesAndTheirProblems) {
  Put("old.json", std::string(kOld));
  auto copied = store_.Copy(kCtx, "p-old", "Older");
  ASSERT_TRUE(copied) << copied.error().Message();
  // Derived ids come from the source's id and are written into the copy.
  ASSERT_EQ(copied->rules.size(), 3u);
  EXPECT_EQ(copied->rules[0].id, CopyID("p-old", "rule#0"));
  auto texts = RuleTexts(Root() / "Older.json");
  EXPECT_EQ(texts[1], R"("oops")");
  std::size_t of_copy = 0;
  // The source file reports its own three problems too, so only those under the copy's path are
  // counted.
  for (const auto& problem : Listing().problems) {
    if (problem.path == (Root() / "Older.json").string()) ++of_copy;
  }
  EXPECT_EQ(of_copy, 3u);
}

// The immutable flag lets the new file be written but makes deleting Before.json fail, so Rename
// has to take After.json away again. Otherwise two files would hold the same profile id.
TEST_F(ChaosProfilesTest, ARenameThatCannotDeleteThePreviousFileLeavesOneFile) {
  auto created = store_.Create(kCtx, "Before");
  ASSERT_TRUE(created);
  const fs::path before = Root() / "Before.json";
  const std::string bytes = TempFolder::Read(before);
  // Fatal, because without the flag the deletion would succeed and the failure under test would
  // never happen.
  ASSERT_TRUE(testing::Immutable(before, true)) << "the file system needs the immutable flag";
  auto renamed = store_.Rename(kCtx, created->id, "After");
  // Cleared before the assertions, since a fatal one returns at once and would leave a file that
  // the temporary folder can't delete.
  testing::Immutable(before, false);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().Key(), "platform.vault.error.delete-previous-file");
  EXPECT_FALSE(fs::exists(Root() / "After.json"));
  EXPECT_EQ(TempFolder::Read(before), bytes);
  auto listing = Listing();
  ASSERT_EQ(listing.profiles.size(), 1u);
  EXPECT_EQ(listing.profiles[0].id, created->id);
  EXPECT_EQ(listing.profiles[0].name, "Before");
}

}  // namespace
}  // namespace dravo::vault
