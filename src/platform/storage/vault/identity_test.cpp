/*
 * Tests how contested identifiers are settled over successive scans, and how a ledger answers
 * lookups in between. Scan() feeds claims to a fresh Resolver and returns the outcome by relative
 * path; what carries over from one scan to the next is the Ledger the test passes in, so calling
 * Scan() again with the same ledger plays a later scan. The resolver tests work on made-up paths
 * under kRoot, while the RepairFilesTest fixture uses real files in a temporary directory, because
 * there the content on disk is rewritten and checked again.
 */
#include "platform/storage/vault/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "l10n/lang.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/json_spans.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/ws/requests";
// Stands for the identifier that several files claim at once; expected identifiers of copies are
// computed from it with CopyID.
const std::string kX = "0f6b3c56-2f0a-4f57-9d0e-7d1f4c3f8a11";

struct Claimed {
  std::string id;
  std::string rel;
};

// One scan over claims given by relative path; the result by relative path.
std::map<std::string, std::string> Scan(Ledger& ledger, const std::vector<Claimed>& claims,
                                        const CopyRepair& repair = {}, FixFunc fix = nullptr,
                                        const fs::path& root = kRoot) {
  // The resolver keeps references to the ledger and the repair settings, so it must not outlive
  // this call. With the default CopyRepair no trust function is set and IsTrusted() is false.
  Resolver resolver(root, ledger, repair, std::move(fix));
  for (const auto& c : claims) resolver.Add(c.id, root / c.rel);
  std::map<std::string, std::string> out;
  // Keys are made relative again so that expectations read the same for kRoot and for a temporary
  // directory.
  for (const auto& [path, id] : resolver.Resolve()) out[RelativeTo(root, path)] = id;
  return out;
}

// Every file claims the same identifier, as after plain file copies that nothing has repaired yet.
std::vector<Claimed> AllClaim(const std::string& id, const std::vector<std::string>& rels) {
  std::vector<Claimed> claims;
  for (const auto& rel : rels) claims.push_back({id, rel});
  return claims;
}

TEST(CopyIdTest, NameBasedUuidOverIdentifierZeroByteAndPath) {
  // Cross-checked with Python's uuid.uuid5 in the same namespace.
  EXPECT_EQ(CopyID("X", "sub/a.request.json"), "0772f779-9d21-542d-80bd-d5555b64cdbf");
  // Fixed literals rather than recomputed values: a change to what is hashed would give existing
  // copies other identifiers. The second path has non-ASCII letters, so its bytes count too.
  EXPECT_EQ(CopyID(kX, "Копия/Вход.request.json"), "47eb2875-6c04-5cee-893a-88012542a0e6");
  EXPECT_EQ(Depth(kRoot, kRoot / "a.json"), 0);
  // Two separators remain below the root, in "a/b/c.json", hence 2.
  EXPECT_EQ(Depth(kRoot, kRoot / "a/b/c.json"), 2);
}

// Which file keeps a contested identifier, whatever order the scan meets the files in.
TEST(ResolverTest, OwnerDoesNotDependOnScanOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> seen_before;  // files the ledger knew with the identifier
    std::vector<std::string> files;
    std::string owner;
  } cases[] = {
      {"nearer the root wins", {}, {"sub/a.request.json", "a.request.json"}, "a.request.json"},
      {"shorter name wins",
       {},
       {"Login copy.request.json", "Login.request.json"},
       "Login.request.json"},
      {"depth before length", {}, {"b/x.json", "longer-name.json"}, "longer-name.json"},
      {"byte order last", {}, {"b.json", "a.json", "c.json"}, "a.json"},
      {"the known holder keeps it",
       {"Login.request.json"},
       {"Copy.request.json", "Login.request.json"},
       "Login.request.json"},
      {"the known holder keeps it deep down",
       {"x/y/Long name.request.json"},
       {"a.json", "x/y/Long name.request.json", "b.json"},
       "x/y/Long name.request.json"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order = c.files;
    // next_permutation visits every order only when it starts from the sorted one; three files
    // give six rounds.
    std::sort(order.begin(), order.end());
    do {
      // A new ledger for each order. A shared one would already know a holder from the previous
      // round, and the ranking rules would no longer decide.
      Ledger ledger;
      // An earlier scan in which this file alone claims kX makes it the known holder, which then
      // outranks depth, length and byte order.
      if (!c.seen_before.empty()) Scan(ledger, AllClaim(kX, c.seen_before));
      auto result = Scan(ledger, AllClaim(kX, order));
      std::ostringstream trace;
      for (const auto& f : order) trace << f << " | ";
      SCOPED_TRACE(c.name + ": " + trace.str());
      ASSERT_EQ(result.size(), c.files.size());
      std::set<std::string> ids;
      for (const auto& [rel, id] : result) {
        ids.insert(id);
        // The owner keeps kX and the others get an identifier from their own path: in the "byte
        // order last" case "a.json" keeps kX and "b.json" gets CopyID(kX, "b.json").
        EXPECT_EQ(id, rel == c.owner ? kX : CopyID(kX, rel)) << rel;
      }
      EXPECT_EQ(ids.size(), c.files.size());
      // The next scan, in the other order, gives every file the same identifier again.
      std::reverse(order.begin(), order.end());
      // No file was rewritten, so all claims still say kX; the ledger alone has to lead back to
      // the same answer.
      EXPECT_EQ(Scan(ledger, AllClaim(kX, order)), result);
      // Restores the arrangement next_permutation has to continue from; left reversed, the loop
      // would skip orders or end early.
      std::reverse(order.begin(), order.end());
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// A derived identifier must outlast the conflict that caused it: once handed out, others may refer
// to the copy by it, even when the file that held the original identifier is gone.
TEST(ResolverTest, LoneUnrepairedCopyKeepsItsDerivedIdentifier) {
  Ledger ledger;
  auto first = Scan(ledger, AllClaim(kX, {"a.json", "copy/a.json"}));
  std::string derived = first["copy/a.json"];
  ASSERT_NE(derived, kX);
  // The original is deleted; the copy's file still says X.
  auto second = Scan(ledger, AllClaim(kX, {"copy/a.json"}));
  EXPECT_EQ(second["copy/a.json"], derived);
  // A new file with X alongside takes X; the copy stays what it was.
  auto third = Scan(ledger, AllClaim(kX, {"copy/a.json", "new.json"}));
  EXPECT_EQ(third["copy/a.json"], derived);
  // kX is free again, so a file the ledger has not recorded as a copy may take it.
  EXPECT_EQ(third["new.json"], kX);
}

TEST(ResolverTest, DerivedIdentifierWrittenInTwoFilesIsContestedAgain) {
  Ledger ledger;
  auto first = Scan(ledger, AllClaim(kX, {"a.json", "b/a.json"}));
  std::string p = first["b/a.json"];
  // The repaired copy was copied once more: two files now say P, one still says X.
  auto second = Scan(ledger, {{kX, "a.json"}, {p, "b/a.json"}, {p, "b/a copy.json"}});
  // Three claims, but two separate matters: kX has one claimant and is uncontested, p has two.
  EXPECT_EQ(second["a.json"], kX);
  EXPECT_EQ(second["b/a.json"], p);
  // Derived from p, the identifier this copy was contesting, and not from kX at the start of the
  // chain.
  EXPECT_EQ(second["b/a copy.json"], CopyID(p, "b/a copy.json"));
}

// Every candidate up to #63 written in other files: the copy still gets an identifier of its own.
TEST(ResolverTest, DeriveSearchesPastSixtyFourCollisions) {
  std::vector<Claimed> claims = AllClaim(kX, {"a.json", "sub/a.json"});
  claims.push_back({CopyID(kX, "sub/a.json"), "blocker-0.json"});
  // Together with blocker-0 this occupies 64 candidates: the plain path and the suffixes "#1" to
  // "#63". Each blocker claims its identifier alone and therefore keeps it.
  for (int n = 1; n <= 63; ++n) {
    claims.push_back(
        {CopyID(kX, "sub/a.json#" + std::to_string(n)), "b-" + std::to_string(n) + ".json"});
  }
  Ledger ledger;
  auto result = Scan(ledger, claims);
  // The first candidate not written in any file is the one with suffix "#64".
  EXPECT_EQ(result["sub/a.json"], CopyID(kX, "sub/a.json#64"));
  std::set<std::string> ids;
  for (const auto& [rel, id] : result) ids.insert(id);
  // 66 claims, 66 different identifiers: the copy took none from a blocker.
  EXPECT_EQ(ids.size(), claims.size());
}

TEST(ResolverTest, FailedRepairIsReportedAndDoesNotStopTheScan) {
  CopyRepair repair;
  std::vector<std::string> reported;
  repair.RepairCopiesWhen(
      [] { return true; },
      [&](const fs::path& p, const l10n::Error&) { reported.push_back(RelativeTo(kRoot, p)); });
  std::vector<std::string> fixed;
  auto fix = [&](const fs::path& p, const std::string&) -> l10n::Result<void> {
    fixed.push_back(RelativeTo(kRoot, p));
    // Every write fails, so the test sees whether the second copy is still attempted after the
    // first one's failure.
    return std::unexpected(l10n::Error::Plain("disk full"));
  };
  Ledger ledger;
  auto result = Scan(ledger, AllClaim(kX, {"a.json", "b.json", "c.json"}), repair, fix);
  // "a.json" keeps kX by byte order and is not rewritten; only the two copies are.
  EXPECT_EQ(fixed, (std::vector<std::string>{"b.json", "c.json"}));
  EXPECT_EQ(reported, fixed);
  // The derived identifier holds for this scan even though it could not be written to the file.
  EXPECT_EQ(result["c.json"], CopyID(kX, "c.json"));
}

// Runs the resolver with RewriteID on files in a temporary directory, so that repairs and lookups
// work on real content.
class RepairFilesTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-identity"};
  void SetUp() override {
    l10n::Set("en");
    root_ = temp_.path();
  }

  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Claims kX for both files without reading them, so it fits only as long as both still contain
  // kX.
  std::map<std::string, std::string> ScanFiles(Ledger& ledger, const CopyRepair& repair) {
    return Scan(ledger, AllClaim(kX, {"Login.request.json", "Team/Login.request.json"}), repair,
                RewriteID, root_);
  }

  fs::path root_;
};

TEST_F(RepairFilesTest, CopiesAreRepairedOnlyWhileTrusted) {
  // Hand-made layout that a re-encoding would not reproduce.
  const std::string original =
      "{\n  \"name\":   \"Login\",\n  \"id\": \"" + kX + "\",\n\t\"url\": \"/a<b\"\n}\n";
  Write("Login.request.json", original);
  Write("Team/Login.request.json", original);

  // Captured by reference below: IsTrusted() calls the function anew each time, so flipping this
  // variable affects the same CopyRepair later.
  bool trusted = false;
  CopyRepair repair;
  repair.RepairCopiesWhen([&] { return trusted; }, nullptr);
  Ledger ledger;
  auto first = ScanFiles(ledger, repair);
  auto second = ScanFiles(ledger, repair);
  const std::string derived = CopyID(kX, "Team/Login.request.json");
  EXPECT_EQ(first["Team/Login.request.json"], derived);
  // An unrepaired copy keeps its derived identifier from scan to scan while its bytes stay
  // untouched.
  EXPECT_EQ(second, first);
  EXPECT_EQ(Read("Team/Login.request.json"), original);

  // Lookup finds the copy by its derived identifier although its file still says X.
  EXPECT_EQ(ledger.Lookup(derived), root_ / "Team/Login.request.json");
  EXPECT_EQ(ledger.Lookup(kX), root_ / "Login.request.json");

  trusted = true;
  auto third = ScanFiles(ledger, repair);
  // The repair writes down the identifier the copy already had, so nothing changes for those who
  // use it.
  EXPECT_EQ(third, first);
  std::string expected = original;
  // Only the identifier's own characters are exchanged; spacing, the tab and the "<" must survive
  // as they were.
  expected.replace(expected.find(kX), kX.size(), derived);
  EXPECT_EQ(Read("Team/Login.request.json"), expected);
  EXPECT_EQ(Read("Login.request.json"), original);
  EXPECT_EQ(ledger.Lookup(derived), root_ / "Team/Login.request.json");

  // An edit outside the program that drops the identifier makes lookup fail (the store rescans).
  Write("Team/Login.request.json", "{\"id\": \"other\"}");
  EXPECT_EQ(ledger.Lookup(derived), std::nullopt);
}

// Follows one ledger through saves and deletions without a second scan; the files are changed
// first and the ledger is told afterwards.
TEST_F(RepairFilesTest, LedgerFollowsSavesAndDeletions) {
  Write("a.json", "{\"id\": \"A\"}");
  Ledger ledger;
  Scan(ledger, {{"A", "a.json"}}, {}, nullptr, root_);
  EXPECT_EQ(ledger.Lookup("A"), root_ / "a.json");
  EXPECT_EQ(ledger.Lookup("B"), std::nullopt);

  // Saved under a new name.
  fs::rename(root_ / "a.json", root_ / "moved.json");
  ledger.Remember("A", root_ / "moved.json");
  EXPECT_EQ(ledger.Lookup("A"), root_ / "moved.json");

  // Another item saved over that path takes it from A.
  Write("moved.json", "{\"id\": \"B\"}");
  ledger.Remember("B", root_ / "moved.json");
  EXPECT_EQ(ledger.Lookup("B"), root_ / "moved.json");
  // A path carries one identifier at a time, so recording B there leaves A without a file.
  EXPECT_EQ(ledger.Lookup("A"), std::nullopt);

  ledger.Forget("B");
  // The file still exists and still says B; without a record the lookup finds nothing.
  EXPECT_EQ(ledger.Lookup("B"), std::nullopt);

  ledger.Remember("B", root_ / "moved.json");
  ledger.Reset();
  EXPECT_EQ(ledger.Lookup("B"), std::nullopt);
}

}  // namespace
}  // namespace dravo::vault
