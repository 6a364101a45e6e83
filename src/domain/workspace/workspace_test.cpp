#include "domain/workspace/workspace.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::workspace {
namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override { l10n::Set("en"); }
};

TEST_F(WorkspaceTest, NewTrimsTheNameAndRecordsEverything) {
  auto w = New("id-1", "  Payments API \t", "/work/payments", base::Time{});
  ASSERT_TRUE(w) << w.error().Message();
  EXPECT_EQ(w->name, "Payments API");
  EXPECT_EQ(w->capture.mode, "all");
  EXPECT_FALSE(w->trusted);
}

TEST_F(WorkspaceTest, NameRules) {
  EXPECT_TRUE(New("i", std::string(65, 'a'), "/w", {}).error().Is(kNameLong));
  EXPECT_EQ(kNameLong.Message(), "workspace name is longer than 64 characters");
  std::string cyrillic;
  for (int i = 0; i < 64; ++i) cyrillic += "ж";
  EXPECT_TRUE(New("i", cyrillic, "/w", {}));
  EXPECT_TRUE(New("i", "name", "", {}).error().Is(kDirectoryUnset));
  EXPECT_TRUE(New("i", " \u00a0 ", "/w", {}).error().Is(kNameEmpty));
}

TEST_F(WorkspaceTest, RenameToBlanksKeepsTheWorkspace) {
  auto w = *New("i", "Old", "/w", {});
  auto renamed = w.Rename("   ");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().Is(kNameEmpty));
  EXPECT_EQ(w.name, "Old");
  EXPECT_EQ(w.Rename(" New ")->name, "New");
}

TEST_F(WorkspaceTest, CheckDirectory) {
  EXPECT_TRUE(CheckDirectory("  ", "/home/u").error().Is(kDirectoryUnset));
  EXPECT_TRUE(CheckDirectory("/", "/home/u").error().Is(kUnsafeDirectory));
  EXPECT_TRUE(CheckDirectory("/home/u", "/home/u/").error().Is(kUnsafeDirectory));
  EXPECT_TRUE(CheckDirectory("/home/./u/", "/home/u").error().Is(kUnsafeDirectory));
  EXPECT_TRUE(CheckDirectory("/home/u/work", "/home/u"));
  EXPECT_TRUE(CheckDirectory("/home/U", "/home/u"));  // compared with letter case
  EXPECT_TRUE(CheckDirectory("/home/u", ""));
}

TEST_F(WorkspaceTest, NameFromDirectory) {
  EXPECT_EQ(NameFromDirectory("/work/Payments API/"), "Payments API");
  EXPECT_EQ(NameFromDirectory("/work/" + std::string(70, 'x')), std::string(64, 'x'));
}

}  // namespace
}  // namespace dravo::workspace
