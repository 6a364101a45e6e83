/*
 * Pins the hash to fixed values and checks how Binding treats colliding, repeated and unknown
 * methods.
 */
#include "desktop/bridge/binding.h"

#include <gtest/gtest.h>

namespace dravo::bridge {
namespace {

TEST(MethodIdTest, IsFnv1a32OfPackageServiceAndMethod) {
  // Empty input runs no round, which leaves the starting value 2166136261.
  EXPECT_EQ(Fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(Fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(Fnv1a32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(MethodId("SettingsService", "Get"), Fnv1a32("dravo/api.SettingsService.Get"));
  // The front end's transport computes the same number for the same names.
  EXPECT_EQ(MethodId("SettingsService", "Get"), 4136038830u);
  // Names are hashed as UTF-8 bytes.
  EXPECT_EQ(MethodId("Сервис", "Метод"), 369155279u);
}

TEST(BindingTest, TwoMethodsWithOneIdAreRefused) {
  auto ok = [](const base::Context&, std::string_view) { return l10n::Result<std::string>(""); };
  Binding binding;
  ASSERT_TRUE(binding.Add("ProbeService", "Method562789", ok).has_value());
  // Different names whose identifiers collide.
  ASSERT_EQ(MethodId("ProbeService", "Method562789"), MethodId("ProbeService", "Method779192"));
  // Add compares identifiers, not names, so a new name is refused when its number is taken.
  auto collision = binding.Add("ProbeService", "Method779192", ok);
  ASSERT_FALSE(collision.has_value());
  EXPECT_EQ(collision.error().Message(),
            "methods ProbeService.Method562789 and ProbeService.Method779192 have the same "
            "identifier 259397067");
  // A repeated name has the same number and collides with itself.
  EXPECT_FALSE(binding.Add("ProbeService", "Method562789", ok).has_value());

  ASSERT_TRUE(binding.Add("ProbeService", "Other", ok).has_value());
  // Of four attempts two were stored: the refused ones neither added an entry nor replaced the
  // first.
  EXPECT_EQ(binding.size(), 2u);
  const Method* found = binding.Find(MethodId("ProbeService", "Method562789"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->QualifiedName(), "ProbeService.Method562789");
  // An unknown identifier gives a null pointer, which callers must check for.
  EXPECT_EQ(binding.Find(MethodId("ProbeService", "Missing")), nullptr);
}

}  // namespace
}  // namespace dravo::bridge
