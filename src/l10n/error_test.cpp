#include "l10n/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "l10n/lang.h"

namespace dravo::l10n {
namespace {

const Error kBusy = Error::Sentinel("platform.filelock.error.lock-busy");

TEST(ErrorTest, WrapPrintsMessageAndCause) {
  Error cause = Error::Os("rename", "/tmp/a", EACCES);
  Error e = Error::Wrap(cause, "platform.vault.error.rename", {{"file", "a.json"}});
  EXPECT_EQ(e.Message(), "couldn’t rename a.json: rename /tmp/a: permission denied");
  EXPECT_EQ(e.Text(), "couldn’t rename a.json");
  EXPECT_EQ(e.Key(), "platform.vault.error.rename");
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_TRUE(e.Is(cause));
  EXPECT_TRUE(IsPermission(e));
  EXPECT_FALSE(IsNotExist(e));
}

TEST(ErrorTest, FixedValuesKeepIdentityThroughWrapping) {
  Error named = Error::Named("workspace.lock", kBusy);
  EXPECT_EQ(named.Message(), "workspace.lock: lock is busy");
  EXPECT_TRUE(named.Is(kBusy));
  Error wrapped = Error::Wrap(named, "platform.safefs.error.write", {{"file", "x"}});
  EXPECT_TRUE(wrapped.Is(kBusy));
  // Another value with the same key is a different error.
  EXPECT_FALSE(wrapped.Is(Error::Sentinel("platform.filelock.error.lock-busy")));
  Error annotated = Error::Annotated(kBusy, "“x”");
  EXPECT_EQ(annotated.Message(), "lock is busy: “x”");
  EXPECT_TRUE(annotated.Is(kBusy));
}

TEST(ErrorTest, LanguageSwitchRendersFixedValuesAnew) {
  Set("en");
  Error early = Error::New("platform.safefs.error.not-folder");
  Set("ru");
  EXPECT_EQ(early.Message(), "this isn’t a folder");
  EXPECT_EQ(kBusy.Message(), "блокировка занята");
  Set("en");
}

TEST(ErrorTest, JoinListsEachAndFindsEach) {
  Error a = Error::Plain("first");
  Error j = Error::Join({a, Error::Wrap(kBusy, "platform.safefs.error.write", {{"file", "f"}})});
  EXPECT_EQ(j.Message(), "first\ncouldn’t write f: lock is busy");
  EXPECT_TRUE(j.Is(a));
  EXPECT_TRUE(j.Is(kBusy));
  EXPECT_FALSE(JoinAll({}).has_value());
  EXPECT_EQ(JoinAll({a})->Message(), "first");
}

TEST(ErrorTest, DetailsAreFoundThroughTheChain) {
  struct Detail {
    int line;
  };
  Error d = Error::WithDetail<Detail>(
      {3}, [](const Detail& x) { return "line " + std::to_string(x.line); });
  Error outer = Error::Wrap(d, "platform.safefs.error.write", {{"file", "f"}});
  ASSERT_NE(outer.Find<Detail>(), nullptr);
  EXPECT_EQ(outer.Find<Detail>()->line, 3);
  EXPECT_EQ(outer.Message(), "couldn’t write f: line 3");
  EXPECT_EQ(Error::Plain("x").Find<Detail>(), nullptr);
}

}  // namespace
}  // namespace dravo::l10n
