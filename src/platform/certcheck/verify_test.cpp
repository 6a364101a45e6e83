#include "platform/certcheck/verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "l10n/lang.h"
#include "platform/certcheck/made_chains.h"
#include "platform/certcheck/names.h"
#include "platform/certcheck/test_fixtures.h"
#include "testing/command.h"

namespace dravo::certcheck {
namespace {

using testdata::LoadAll;
using testdata::ProbeOf;
using testdata::StoreOf;

struct Case {
  std::string name;
  std::vector<std::string> served;
  std::vector<std::string> roots;
  std::string host;
  Reason reason;
  std::string detail;
  bool untrusted;
  std::size_t chain;
  // Whether `openssl verify` judges by the same rule (it reads the common name when there are no
  // alternative names, refuses "*.test" and accepts SHA-1 signatures).
  bool oracle = true;
};

const std::string kAuthority = "The chain doesn’t lead to a root from this version’s root store";
const std::string kExpired = "A certificate in the chain has expired";
const std::string kAnotherName = "The certificate is issued for another name";
const std::string kSevenNames =
    "The certificate is issued for a1.example.test, a2.example.test, a3.example.test, "
    "a4.example.test, a5.example.test, …";

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // clang-format off
      {"RootOnlyInNewerStore", {"leaf_ok", "inter_a"}, {"root_b"}, "www.example.test", Reason(kReasonAuthority), kAuthority, false, 0},
      {"RootInStore", {"leaf_ok", "inter_a"}, {"root_b", "root_a"}, "www.example.test", Reason(kReasonOK), "", false, 3},
      {"ExpiredLeafWithoutRoot", {"leaf_expired", "inter_a"}, {"root_b"}, "expired.example.test", Reason(kReasonExpired), kExpired, true, 0},
      {"ExpiredLeafWithRoot", {"leaf_expired", "inter_a"}, {"root_a"}, "expired.example.test", Reason(kReasonExpired), kExpired, false, 0},
      {"NotYetValidLeaf", {"leaf_future", "inter_a"}, {"root_a"}, "future.example.test", Reason(kReasonExpired), kExpired, false, 0},
      {"WrongNameListsFiveNames", {"leaf_seven", "inter_a"}, {"root_a"}, "other.example.test", Reason(kReasonHostname), kSevenNames, false, 0},
      {"WrongNameUntrusted", {"leaf_seven", "inter_a"}, {"root_b"}, "other.example.test", Reason(kReasonHostname), kSevenNames, true, 0},
      {"NameOnlyInCommonName", {"leaf_cn_only", "inter_a"}, {"root_a"}, "cn.example.test", Reason(kReasonHostname), kAnotherName, false, 0, false},
      {"WildcardOneLabelBelow", {"leaf_wildcard", "inter_a"}, {"root_a"}, "a.test", Reason(kReasonOK), "", false, 3, false},
      {"WildcardTwoLabelsBelow", {"leaf_wildcard", "inter_a"}, {"root_a"}, "b.a.test", Reason(kReasonHostname), "The certificate is issued for *.test", false, 0},
      {"HostNameCaseIgnored", {"leaf_ok", "inter_a"}, {"root_a"}, "WWW.Example.TEST", Reason(kReasonOK), "", false, 3},
      {"IPv4InAlternativeNames", {"leaf_ip", "inter_a"}, {"root_a"}, "127.0.0.1", Reason(kReasonOK), "", false, 3},
      {"IPv6InAlternativeNames", {"leaf_ip", "inter_a"}, {"root_a"}, "2001:db8::1", Reason(kReasonOK), "", false, 3},
      {"OtherAddress", {"leaf_ip", "inter_a"}, {"root_a"}, "127.0.0.2", Reason(kReasonHostname), kAnotherName, false, 0},
      {"ExpiredIntermediate", {"leaf_under_expired", "inter_expired"}, {"root_a"}, "www.example.test", Reason(kReasonAuthority), kAuthority, false, 0},
      {"IntermediateNotCA", {"leaf_under_not_ca", "inter_not_ca"}, {"root_a"}, "www.example.test", Reason(kReasonAuthority), kAuthority, false, 0},
      {"PathLengthExceeded", {"leaf_too_deep", "inter_below_pathlen0", "inter_pathlen0"}, {"root_a"}, "www.example.test", Reason(kReasonAuthority), kAuthority, false, 0},
      {"WithinNameConstraints", {"leaf_allowed", "inter_constrained"}, {"root_a"}, "www.allowed.test", Reason(kReasonOK), "", false, 3},
      {"OutsideNameConstraints", {"leaf_outside", "inter_constrained"}, {"root_a"}, "www.other.test", Reason(kReasonAuthority), kAuthority, false, 0},
      {"ClientAuthOnly", {"leaf_client", "inter_a"}, {"root_a"}, "client.example.test", Reason(kReasonOther), "The certificate isn’t intended for a TLS server", false, 0},
      {"UnknownCriticalExtensionOnLeaf", {"leaf_critical", "inter_a"}, {"root_a"}, "critical.example.test", Reason(kReasonOther), "The certificate has an unknown critical extension", false, 0},
      {"UnknownCriticalExtensionOnIntermediate", {"leaf_under_critical", "inter_critical"}, {"root_a"}, "www.example.test", Reason(kReasonAuthority), kAuthority, false, 0},
      {"Sha1SignedLeaf", {"leaf_sha1", "inter_a"}, {"root_a"}, "sha1.example.test", Reason(kReasonOther), "The certificate is signed with the insecure algorithm SHA1-RSA", false, 0, false},
      {"SmallKeyIsNotJudged", {"leaf_rsa1024", "inter_a"}, {"root_a"}, "small.example.test", Reason(kReasonOK), "", false, 3},
      {"CrossSignedShortestTaken", {"leaf_cross", "inter_new", "cross_new"}, {"root_old", "root_new"}, "cross.example.test", Reason(kReasonOK), "", false, 3},
      {"CrossSignedOldRootOnly", {"leaf_cross", "inter_new", "cross_new"}, {"root_old"}, "cross.example.test", Reason(kReasonOK), "", false, 4},
      {"ServedOutOfOrder", {"leaf_cross", "cross_new", "inter_new"}, {"root_old"}, "cross.example.test", Reason(kReasonOK), "", false, 4},
      {"PoliciesRequiredButNone", {"leaf_no_policy", "inter_policy"}, {"root_a"}, "policy.example.test", Reason(kReasonOther), "No chain passed the certificate policy check", false, 0},
      {"ExpiryTestedBeforeName", {"leaf_expired", "inter_a"}, {"root_a"}, "other.example.test", Reason(kReasonExpired), kExpired, false, 0},
      // clang-format on
  };
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class VerifyTest : public ::testing::TestWithParam<Case> {};

TEST_P(VerifyTest, Verdict) {
  const Case& c = GetParam();
  const Chain served = LoadAll(c.served);
  const LoadedStore store = StoreOf(c.roots);
  const Verdict verdict =
      Verify(IntermediatesOf(served), store, testdata::Now(), ProbeOf(c.host, served));
  EXPECT_EQ(verdict.reason, c.reason);
  EXPECT_EQ(verdict.detail, c.detail);
  EXPECT_EQ(verdict.untrusted, c.untrusted);
  ASSERT_EQ(verdict.chain.size(), c.chain);
  if (!verdict.chain.empty()) {
    EXPECT_EQ(verdict.chain.front().Der(), served.front().Der());
    EXPECT_TRUE(store.store.roots->Has(verdict.chain.back()));
  }
}

// The library's own verifier agrees on trusted or not wherever its rule is ours.
TEST_P(VerifyTest, OpensslVerifyAgrees) {
  const Case& c = GetParam();
  if (!c.oracle) GTEST_SKIP() << "openssl verify judges this case by another rule";
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("certcheck_" + c.name);
  std::filesystem::create_directories(dir);
  const auto bundle = [&](const std::string& file, const Chain& certificates) {
    std::ofstream out(dir / file);
    for (const certs::Certificate& certificate : certificates) out << certificate.Pem();
    return testing::Quoted((dir / file).string());
  };
  const Chain served = LoadAll(c.served);
  std::string command = "openssl verify -partial_chain -policy_check -purpose sslserver -attime " +
                        std::to_string(testdata::kNowUnix) + " -CAfile " +
                        bundle("roots.pem", LoadAll(c.roots));
  if (served.size() > 1) command += " -untrusted " + bundle("served.pem", IntermediatesOf(served));
  const bool address = c.host.find_first_not_of("0123456789.:abcdef") == std::string::npos &&
                       c.host.find_first_of(".:") != std::string::npos &&
                       c.host.find_first_of("0123456789") == 0;
  command += (address ? " -verify_ip " : " -verify_hostname ") + testing::Quoted(c.host) + " " +
             bundle("leaf.pem", {served.front()});
  const testing::Ran ran = testing::Shell(command + " 2>&1");
  EXPECT_EQ(ran.status == 0, c.reason == Reason(kReasonOK)) << ran.output;
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Chains, VerifyTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

TEST(NewStoreTest, TwinRootsCountOnce) {
  const LoadedStore store = StoreOf({"root_a", "root_a_twin", "root_b"});
  EXPECT_EQ(store.Size(), 2u);
  EXPECT_EQ(store.Keys().size(), 2u);
  EXPECT_EQ(store.anchors.size(), 2u);
  EXPECT_EQ(RootKey(testdata::Load("root_a")), RootKey(testdata::Load("root_a_twin")));
}

TEST(AnchoredTest, IgnoresNameAndDate) {
  const Chain served = LoadAll({"leaf_expired", "inter_a"});
  const Validation anchored =
      Anchored(served.front(), IntermediatesOf(served), StoreOf({"root_a"}));
  ASSERT_TRUE(anchored.has_value());
  EXPECT_EQ(anchored->front().size(), 3u);
  const Validation elsewhere =
      Anchored(served.front(), IntermediatesOf(served), StoreOf({"root_b"}));
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(Classify(elsewhere.error()), Reason(kReasonAuthority));
}

TEST(DisplayChainTest, FirstStoreThatLeadsToARootGivesItsShortestPath) {
  const Chain served = LoadAll({"leaf_cross", "inter_new", "cross_new"});
  const Probe probe = ProbeOf("wrong.example.test", served);
  const LoadedStore none = StoreOf({"root_b"});
  const LoadedStore old_only = StoreOf({"root_old"});
  const LoadedStore both = StoreOf({"root_new", "root_old"});
  EXPECT_EQ(DisplayChain(IntermediatesOf(served), {&none, &old_only, &both}, probe).size(), 4u);
  EXPECT_EQ(DisplayChain(IntermediatesOf(served), {&none, &both}, probe).size(), 3u);
  EXPECT_TRUE(DisplayChain(IntermediatesOf(served), {&none}, probe).empty());
}

TEST(VerifyTest, LeafInStoreIsAPathOfOne) {
  const Chain served = LoadAll({"root_a"});
  const Validation validation =
      Validate(served.front(), {}, StoreOf({"root_a"}), testdata::Now(), "");
  ASSERT_TRUE(validation.has_value());
  EXPECT_EQ(validation->front().size(), 1u);
}

TEST(VerifyTest, TooManyServedCertificatesIsAnOtherFailure) {
  Chain served = LoadAll({"leaf_ok"});
  for (std::size_t i = 0; i < kMaxServed; ++i) served.push_back(testdata::Load("inter_a"));
  const Verdict verdict = Verify(IntermediatesOf(served), StoreOf({"root_a"}), testdata::Now(),
                                 ProbeOf("www.example.test", served));
  EXPECT_EQ(verdict.reason, Reason(kReasonOther));
  EXPECT_EQ(verdict.detail,
            "The chain failed validation: the server sent more than 32 certificates");
}

// Self-signed certificates of one key sign each other: every pair links, so only the cap ends
// the search.
TEST(VerifyTest, SignatureCapIsAnOtherFailure) {
  const made::CrossSigned made = made::MakeCrossSigned(kMaxServed - 1, 150);
  Store store;
  store.roots = std::make_shared<const rootstores::Store>(
      rootstores::NewStore(rootstores::kAndroid, "8.0", 26, "test", made.roots));
  const Verdict verdict = Verify(IntermediatesOf(made.served), NewStore(store), testdata::Now(),
                                 ProbeOf("loop.test", made.served));
  EXPECT_EQ(verdict.reason, Reason(kReasonOther));
  EXPECT_EQ(verdict.detail,
            "The chain failed validation: path building stopped after 256 signature checks");
  EXPECT_FALSE(verdict.untrusted);
}

TEST(VerifyTest, LinksBeyondTheDepthLimitAreNotFollowed) {
  // leaf <- c1 <- c2 <- ... <- c10 <- root: eleven certificates above the leaf is too many.
  std::vector<made::Key> keys;
  for (int i = 0; i <= 11; ++i) keys.push_back(made::NewKey());
  const auto chain_of = [&](int intermediates) {
    Chain served{
        made::Make("deep.test", keys[0].get(), "CA 1", keys[1].get(), false, 1, "deep.test")};
    for (int i = 1; i <= intermediates; ++i) {
      const std::string issuer = i == intermediates ? "Root" : "CA " + std::to_string(i + 1);
      served.push_back(made::Make("CA " + std::to_string(i), keys[i].get(), issuer,
                                  keys[i + 1].get(), true, i + 1));
    }
    return served;
  };
  const auto verdict_of = [&](int intermediates) {
    const Chain served = chain_of(intermediates);
    const certs::Certificate root = made::Make("Root", keys[intermediates + 1].get(), "Root",
                                               keys[intermediates + 1].get(), true, 99);
    Store store;
    store.roots = std::make_shared<const rootstores::Store>(
        rootstores::NewStore(rootstores::kAndroid, "8.0", 26, "test", {root}));
    return Verify(IntermediatesOf(served), NewStore(store), testdata::Now(),
                  ProbeOf("deep.test", served));
  };
  const Verdict longest = verdict_of(static_cast<int>(kMaxLinks) - 2);
  EXPECT_EQ(longest.reason, Reason(kReasonOK));
  EXPECT_EQ(longest.chain.size(), kMaxLinks);
  EXPECT_EQ(verdict_of(static_cast<int>(kMaxLinks) - 1).reason, Reason(kReasonAuthority));
}

TEST(DetailTest, EveryInvalidKindWithATextAndTheFallback) {
  EXPECT_EQ(OtherDetail({FailureKind::kInvalid, InvalidKind::kNoValidChains, "", ""}),
            "No chain passed the certificate policy check");
  EXPECT_EQ(OtherDetail({FailureKind::kInvalid, InvalidKind::kExpired, "", "x509: too old"}),
            "The chain failed validation: too old");
  EXPECT_EQ(OtherDetail({FailureKind::kConstraintViolation, InvalidKind::kNone, "", ""}),
            "The certificate is used for a purpose other than the one it states");
  for (InvalidKind kind : {InvalidKind::kNotAuthorizedToSign, InvalidKind::kCANotAuthorizedForName,
                           InvalidKind::kTooManyIntermediates, InvalidKind::kIncompatibleUsage,
                           InvalidKind::kNameMismatch, InvalidKind::kNameConstraints,
                           InvalidKind::kCANotAuthorizedForUsage, InvalidKind::kNoValidChains}) {
    const auto text = InvalidReason(kind);
    ASSERT_TRUE(text.has_value());
    EXPECT_FALSE(text->starts_with("domain.")) << *text;
  }
  EXPECT_FALSE(InvalidReason(InvalidKind::kExpired).has_value());
}

TEST(DetailTest, RussianTexts) {
  l10n::Set("ru");
  const Chain served = LoadAll({"leaf_ok", "inter_a"});
  const Verdict authority = Verify(IntermediatesOf(served), StoreOf({"root_b"}), testdata::Now(),
                                   ProbeOf("www.example.test", served));
  const Verdict name = Verify(IntermediatesOf(served), StoreOf({"root_a"}), testdata::Now(),
                              ProbeOf("mail.example.test", served));
  l10n::Set("en");
  EXPECT_EQ(authority.detail, "Цепочка не ведёт к корневому сертификату из хранилища этой версии");
  EXPECT_EQ(name.detail, "Сертификат выпущен для www.example.test");
}

TEST(InputTest, NormalizeAppliesDefaults) {
  Input input;
  input.title = "  ";
  input.description = " about ";
  const Input normal = Normalize(input);
  EXPECT_EQ(normal.title, "Server certificates");
  EXPECT_EQ(normal.description, "about");
  EXPECT_EQ(normal.expiry_warn_days, 90);
  input.title = " Shop ";
  input.expiry_warn_days = 400;
  EXPECT_EQ(Normalize(input).title, "Shop");
  EXPECT_EQ(Normalize(input).expiry_warn_days, 400);
  EXPECT_EQ(Title(Platform(kIOS)), "iOS");
  EXPECT_EQ(Title(Platform("other")), "Android");
  const Store unloaded = UnloadedStore(Platform(kIOS), "17", 0, "offline");
  EXPECT_EQ(unloaded.platform(), kIOS);
  EXPECT_FALSE(unloaded.Loaded());
}

}  // namespace
}  // namespace dravo::certcheck
