#include "platform/certcheck/names.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "platform/certcheck/test_fixtures.h"
#include "testing/command.h"

namespace dravo::certcheck {
namespace {

using testdata::Load;
using testdata::LoadAll;

TEST(CertNameTest, Rules) {
  EXPECT_EQ(CertName(Load("named_root")), "Example CA Root \u2013 R3");
  EXPECT_EQ(CertName(Load("inter_a")), "Dravo Test Intermediate A");
  EXPECT_EQ(CertName(Load("leaf_ok")), "www.example.test");
}

TEST(CertNameTest, ControlAndDirectionCharactersReplaced) {
  EXPECT_EQ(SafeText("evil\u202Egnp.exe\x01\u2066"), "evil\uFFFDgnp.exe\uFFFD\uFFFD");
  EXPECT_EQ(SafeText("Ünïcode – fine"), "Ünïcode – fine");
}

TEST(SubjectHashOldTest, AgreesWithOpenssl) {
  for (const char* name : {"root_a", "root_b", "named_root", "leaf_ip"}) {
    const testing::Ran ran = testing::Shell("openssl x509 -noout -subject_hash_old -in " +
                                            testing::Quoted(testdata::PathOf(name)));
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(SubjectHashOld(Load(name)), base::TrimSpace(ran.output)) << name;
  }
}

TEST(OrderChainTest, LeafRootIntermediate) {
  const ChainOrder ordered = OrderedChain(LoadAll({"leaf_ok", "root_a", "inter_a"}));
  ASSERT_EQ(ordered.chain.size(), 3u);
  EXPECT_EQ(ordered.chain[1].Der(), Load("inter_a").Der());
  EXPECT_EQ(ordered.chain[2].Der(), Load("root_a").Der());
  EXPECT_TRUE(ordered.left_over.empty());
  EXPECT_FALSE(ordered.served_in_order);
}

TEST(OrderChainTest, ExtraCertificateLeftOverKeepsOrderRight) {
  const ChainOrder ordered = OrderedChain(LoadAll({"leaf_ok", "inter_a", "root_b", "root_a"}));
  ASSERT_EQ(ordered.chain.size(), 3u);
  ASSERT_EQ(ordered.left_over.size(), 1u);
  EXPECT_EQ(ordered.left_over[0].Der(), Load("root_b").Der());
  // The root stands third in the chain but fourth as served.
  EXPECT_FALSE(ordered.served_in_order);
  const ChainOrder in_order = OrderedChain(LoadAll({"leaf_ok", "inter_a", "root_a", "root_b"}));
  EXPECT_TRUE(in_order.served_in_order);
  EXPECT_EQ(in_order.left_over.size(), 1u);
}

TEST(OrderChainTest, StopsAtSelfSignedAndAtMissingIssuer) {
  // The cross-signed twin has the new root's subject but is not self-signed: the walk goes on.
  const ChainOrder cross =
      OrderedChain(LoadAll({"leaf_cross", "inter_new", "cross_new", "root_old"}));
  EXPECT_EQ(cross.chain.size(), 4u);
  const ChainOrder alone = OrderedChain(LoadAll({"leaf_ok"}));
  EXPECT_EQ(alone.chain.size(), 1u);
  EXPECT_TRUE(alone.served_in_order);
}

TEST(SameOrganizationTest, FirstWordOfOrganisation) {
  EXPECT_TRUE(SameOrganization(Load("root_a"), Load("inter_a")));    // "Dravo Test"
  EXPECT_TRUE(SameOrganization(Load("root_a"), Load("root_old")));   // "Dravo Legacy"
  EXPECT_FALSE(SameOrganization(Load("root_a"), Load("root_b")));    // "Other Org"
  EXPECT_FALSE(SameOrganization(Load("leaf_ok"), Load("leaf_ip")));  // neither has one
}

}  // namespace
}  // namespace dravo::certcheck
