/*
 * Exercises the method table with a small sample service, through the same text-in, text-out Call
 * that the front end's requests take.
 */
#include "api/methods.h"

#include <gtest/gtest.h>

#include "api/marshal_error.h"
#include "app/shared/errors.h"

namespace dravo::api {
namespace {

struct Pair {
  std::string name;
  int count = 0;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &Pair::name), Member("count", &Pair::count)};
  }
};

// The three methods stand for a call with a structured argument, one with no result and one that
// fails.
Methods Sample() {
  Methods methods;
  methods.Bind("Sample", "Echo", [](const base::Context&, Pair p, int times) -> l10n::Result<Pair> {
    p.count *= times;
    return p;
  });
  methods.Bind("Sample", "Nothing", [](const base::Context&) -> l10n::Result<void> { return {}; });
  methods.Bind("Sample", "Fail", [](const base::Context&) -> l10n::Result<int> {
    return std::unexpected(app::kNoWorkspace);
  });
  return methods;
}

TEST(MethodsTest, DecodesArgumentsInOrderAndEncodesTheResult) {
  auto methods = Sample();
  // 2 times 3 gives 6, which shows that both arguments arrived and each in its own place.
  EXPECT_EQ(methods.Call("Sample", "Echo", R"([{"name":"a","count":2},3])").value(),
            R"({"name":"a","count":6})");
  // Missing arguments keep their defaults.
  EXPECT_EQ(methods.Call("Sample", "Echo", "[]").value(), R"({"name":"","count":0})");
  // A void result is answered as empty text, not as JSON null.
  EXPECT_EQ(methods.Call("Sample", "Nothing", "").value(), "");
}

TEST(MethodsTest, RefusesMalformedCalls) {
  auto methods = Sample();
  // In turn: an object in place of the list, three items where Echo takes two, a string in place
  // of the struct, broken JSON, and a string where `count` needs a number.
  for (const char* args : {"{}", "[1,2,3]", R"(["x"])", "[{", R"([{"count":"two"}])"}) {
    SCOPED_TRACE(args);
    EXPECT_FALSE(methods.Call("Sample", "Echo", args).has_value());
  }
  EXPECT_FALSE(methods.Call("Sample", "Missing", "[]").has_value());
}

TEST(MethodsTest, ErrorsWithCodesAreMarshalled) {
  auto methods = Sample();
  auto failed = methods.Call("Sample", "Fail", "[]");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().Is(app::kNoWorkspace));
  // No stable code: the shell sends the text alone.
  EXPECT_FALSE(MarshalError(failed.error()).has_value());
  // The code belongs to the inner error, and wrapping it with more context must not lose it.
  auto folder = MarshalError(l10n::Error::Wrap(app::kFolderMissing, "core.workspace.error.open"));
  ASSERT_TRUE(folder.has_value());
  EXPECT_NE(folder->find(R"("errorCode":"folder-missing")"), std::string::npos) << *folder;
}

}  // namespace
}  // namespace dravo::api
